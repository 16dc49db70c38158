// A route may take its request bodies as a stream instead of a string: the
// connection hands each piece to the route's sink as it arrives, so that the
// memory one request holds does not grow with its body. The route makes the
// sink from the request's head, before any byte of the body is read.
//
// Not an OutputSink, though both take bytes: a body sink belongs to one
// request, which keeps it (its route reads back what it holds, the upload
// file), its refusal is the end of that request's body, and it may refuse
// the body before the first byte. An OutputSink is one stream for the whole
// process, shared by every thread, whose refusals nobody acts on.
#pragma once

#include <string_view>

namespace silk::shell {

class BodySink {
 public:
  virtual ~BodySink() = default;
  // The next bytes of the body. False stops the reading: the body is then
  // incomplete, and the sink knows why (its route answers the request).
  virtual bool write(std::string_view bytes) = 0;
  // False when the sink refuses the body before its first byte (too large,
  // no room): nothing of it is read.
  virtual bool wants_body() const { return true; }
};

}  // namespace silk::shell
