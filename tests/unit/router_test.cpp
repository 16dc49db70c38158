// Routing, the handler chain and the commit rules of the request context.
#include "shell/router.hpp"

#include "shell/application.hpp"
#include "shell/request_context.hpp"
#include "shell_test_doubles.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace silk::shell {
namespace {

using test::fixed_clock;
using test::RecordingReplyWriter;
using Calls = std::vector<std::string>;

// Each test builds its own Application on the shared log, sends requests through serve() and
// compares two records: the calls that reached the writer and the trail left by the handlers. The
// log prints into sink with a fixed clock, so a line that carries a time can be compared whole.
// sink has to be declared before log, which is built from it.
struct RouterTest : ::testing::Test {
  StringSink sink;
  ConsoleLog log{sink, fixed_clock()};
  RecordingReplyWriter writer;
  std::vector<std::string> trail;  // what the handlers saw, in order

  // Clears the writer's calls but not the trail, so a test that serves more than once and checks
  // the trail each time has to clear it itself. The calls are returned by value and stay valid
  // after the next request.
  Calls serve(const Application& app, std::string method, std::string path) {
    Request request{std::move(method), std::move(path), "", false, "", true, "127.0.0.1:1"};
    writer.calls.clear();
    app.router().serve(request, writer, log);
    return writer.calls;
  }

  // A layer that notes its name on the way in and out.
  Handler layer(std::string name) {
    // The name is captured by value because the handler runs long after layer() has returned.
    return {name, [this, name](RequestContext& context) {
              trail.push_back(name + ">");
              // next() returns only when the rest of the chain has run, so the "<" entry lands
              // after everything the inner handlers noted.
              context.next();
              trail.push_back("<" + name);
            }};
  }
  // A handler that notes its name and the name the context gives it.
  Handler endpoint(std::string name) {
    return {name, [this, name](RequestContext& context) {
              // Both names go into one entry, such as "convert as convert", so a context still
              // naming an outer layer would show up as a mismatch.
              trail.push_back(name + " as " + std::string(context.handler_name()));
            }};
  }
};

TEST_F(RouterTest, NextRunsTheRestOfTheChainInsideEachLayer) {
  Application app(log);
  app.use(layer("outer"));
  app.use(layer("inner"));
  app.handle("POST", "/silkto", endpoint("convert"));
  // The endpoint writes nothing, yet the reply is still begun with the default 200 and ended.
  EXPECT_EQ(serve(app, "POST", "/silkto"), (Calls{"begin 200", "end"}));
  EXPECT_EQ(trail, (std::vector<std::string>{"outer>", "inner>", "convert as convert", "<inner", "<outer"}));
}

// The gate sits between the outer layer and the endpoint. Whatever it does, control comes back to
// the outer layer, whose code after next() still runs and notes whether the request was stopped.
TEST_F(RouterTest, ChainEndsWhereALayerSkipsNextOrStops) {
  struct ChainCase {
    const char* label;
    std::function<void(RequestContext&)> gate;
    std::vector<std::string> trail;
  };
  const ChainCase cases[] = {
      {"no next", [](RequestContext&) {}, {"outer>", "gate", "<outer stopped=0"}},
      {"stop then next",
       [](RequestContext& context) {
         // After stop(), next() must run nothing: "convert as convert" is missing from the
         // expected trail, and the outer layer sees the flag as 1.
         context.stop();
         context.next();
       },
       {"outer>", "gate", "<outer stopped=1"}},
      {"next", [](RequestContext& context) { context.next(); },
       {"outer>", "gate", "convert as convert", "<outer stopped=0"}},
  };
  for (const ChainCase& c : cases) {
    SCOPED_TRACE(c.label);
    // The trail belongs to the fixture and would otherwise carry over from the previous case.
    trail.clear();
    Application app(log);
    app.use({"outer", [this](RequestContext& context) {
               trail.emplace_back("outer>");
               context.next();
               trail.push_back("<outer stopped=" + std::to_string(context.is_stopped()));
             }});
    // c is captured by reference, which holds because the application dies at the end of the same
    // loop pass.
    app.use({"gate", [this, &c](RequestContext& context) {
               trail.emplace_back("gate");
               c.gate(context);
             }});
    app.handle("POST", "/silkto", endpoint("convert"));
    serve(app, "POST", "/silkto");
    EXPECT_EQ(trail, c.trail);
  }
}

TEST_F(RouterTest, HandlerNameIsTheRunningHandlerAndEmptyOnceStopped) {
  Application app(log);
  app.use({"first", [this](RequestContext& context) {
             trail.push_back("in " + std::string(context.handler_name()));
             context.next();
             trail.push_back("after next " + std::string(context.handler_name()));
             // The endpoint has already run by now, so stopping on the way out cuts nothing from
             // the chain and only empties the name.
             context.stop();
             trail.push_back("stopped '" + std::string(context.handler_name()) + "'");
           }});
  app.handle("POST", "/silkto", endpoint("second"));
  serve(app, "POST", "/silkto");
  // After next() returns the name is the last handler that ran: the
  // recovery warning relies on it to name the handler that failed.
  EXPECT_EQ(trail, (std::vector<std::string>{"in first", "second as second", "after next second",
                                             "stopped ''"}));
}

// A route's chain is settled when handle() is called. The first route keeps just "early", while
// the second gets "early" and "late" in the order they were added.
TEST_F(RouterTest, ARouteGetsOnlyTheLayersAddedBeforeIt) {
  Application app(log);
  app.use(layer("early"));
  app.handle("POST", "/silkto", endpoint("silkto"));
  app.use(layer("late"));
  app.handle("POST", "/tosilk", endpoint("tosilk"));

  serve(app, "POST", "/silkto");
  EXPECT_EQ(trail, (std::vector<std::string>{"early>", "silkto as silkto", "<early"}));
  trail.clear();
  serve(app, "POST", "/tosilk");
  EXPECT_EQ(trail, (std::vector<std::string>{"early>", "late>", "tosilk as tosilk", "<late", "<early"}));
}

TEST_F(RouterTest, ALayerAddedAfterARouteIsReported) {
  Application app(log);
  app.use(layer("early"));
  // A layer added while there is no route yet gives no warning.
  EXPECT_EQ(sink.text(), "");
  app.handle("POST", "/silkto", endpoint("silkto"));
  app.use(layer("late"));
  EXPECT_EQ(sink.text(),
            "\x1b[35m[WARN]\x1b[0m 2020/03/07 09:05 layer 'late' added after a route: it runs only "
            "for the routes added after it\n");
}

// A path with a surplus trailing slash is redirected with 307 to the registered one. A known path
// with another method is a plain 404, and so is one in different letter case.
TEST_F(RouterTest, RedirectsAndMissesRunNoLayer) {
  struct MissCase {
    const char* method;
    const char* path;
    Calls calls;
  };
  const MissCase cases[] = {
      {"POST", "/silkto/", {"header Location: /silkto", "begin 307", "end"}},
      {"GET", "/nowhere", {"begin 404", "write Not Found", "end"}},
      {"GET", "/silkto", {"begin 404", "write Not Found", "end"}},
      {"POST", "/SILKTO", {"begin 404", "write Not Found", "end"}},
  };
  Application app(log);
  app.use(layer("layer"));
  app.handle("POST", "/silkto", endpoint("silkto"));
  for (const MissCase& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    EXPECT_EQ(serve(app, c.method, c.path), c.calls);
    EXPECT_TRUE(trail.empty());
  }
  EXPECT_EQ(sink.text(), "");
}

// A handler and the exact writer calls it must lead to, in order.
struct CommitCase {
  const char* label;
  std::function<void(RequestContext&)> handle;
  Calls calls;
};

// The status goes out with the first write, or at the end if there was none. An error status whose
// body is still empty by then gets its reason phrase as the body. 100 and 404 count as errors
// here, 307 and 399 do not.
TEST_F(RouterTest, FirstWriteCommitsAndErrorRepliesNeedAnEmptyBody) {
  const CommitCase cases[] = {
      {"nothing written", [](RequestContext&) {}, {"begin 200", "end"}},
      {"status after the first write stays off the wire",
       [](RequestContext& c) {
         c.write("hi");
         // The 200 has left with "hi", so this changes nothing the client sees, and no error text
         // is added because the body is not empty.
         c.set_status(500);
         c.write(" there");
       },
       {"begin 200", "write hi", "write  there", "end"}},
      {"zero-byte write commits",
       [](RequestContext& c) {
         // Even an empty write begins the reply, so the 201 that follows comes too late.
         c.write("");
         c.set_status(201);
       },
       {"begin 200", "write ", "end"}},
      {"error status without body", [](RequestContext& c) { c.set_status(404); },
       {"begin 404", "write Not Found", "end"}},
      {"error status after a zero-byte write",
       [](RequestContext& c) {
         // Set before the write, the 500 does go out. The write adds no bytes, so the body still
         // counts as empty and the reason phrase follows.
         c.set_status(500);
         c.write("");
       },
       {"begin 500", "write ", "write Internal Server Error", "end"}},
      {"error status with its own body",
       [](RequestContext& c) {
         c.set_status(400);
         c.write("bad");
       },
       {"begin 400", "write bad", "end"}},
      {"informational status counts as an error", [](RequestContext& c) { c.set_status(100); },
       {"begin 100", "write Continue", "end"}},
      {"redirect status is no error", [](RequestContext& c) { c.set_status(307); },
       {"begin 307", "end"}},
      {"last success status", [](RequestContext& c) { c.set_status(399); }, {"begin 399", "end"}},
  };
  for (const CommitCase& c : cases) {
    SCOPED_TRACE(c.label);
    Application app(log);
    app.handle("POST", "/silkto", {"handler", c.handle});
    EXPECT_EQ(serve(app, "POST", "/silkto"), c.calls);
  }
}

// Being open belongs to a method and path together: GET /open needs no token and ignores a wrong
// one, but POST /open and GET /open/ do need it. Unknown paths are guarded as well, so without the
// token they are refused just like real routes.
TEST_F(RouterTest, ATokenGuardsEveryRequestButThoseOfOpenRoutes) {
  Application app(log);
  const BearerToken token("secret");
  app.require(token);
  app.handle("POST", "/guarded", {"guarded", [](RequestContext&) {}});
  app.handle("GET", "/open", {"open", [](RequestContext&) {}}, {.open = true});
  struct Case {
    std::string method, path, authorization;
    bool admitted;
  };
  const Case cases[] = {
      {"GET", "/open", "", true},          {"GET", "/open", "Bearer guess", true},
      {"POST", "/open", "", false},        {"GET", "/open/", "", false},
      {"POST", "/guarded", "", false},     {"POST", "/guarded", "Bearer secret", true},
      {"GET", "/nowhere", "", false},      {"GET", "/nowhere", "Bearer secret", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path + " [" + c.authorization + "]");
    // Admission says nothing about whether a route exists: GET /nowhere with the right token is
    // admitted.
    EXPECT_EQ(app.router().admits(c.method, c.path, c.authorization), c.admitted);
  }
}

}  // namespace
}  // namespace silk::shell
