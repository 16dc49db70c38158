// Many conversions at once: every reply right, no two jobs in flight under
// one name, nothing left behind.
#include "conversion_fixture.hpp"

#include <atomic>
#include <set>

namespace silk::testing {
namespace {

namespace fs = std::filesystem;

using ConversionParallel = ConversionFixture;

// The tags stand in the order in which they wrap the upload, the last tool's first: "MP3:PCM:"
// means that ffmpeg worked on what the decoder had written.
struct Conversion {
  std::string route;
  std::string type;
  std::string result_tags;
};

const Conversion conversions[] = {
    {"/silkto", "pcm", "PCM:"},
    {"/silkto", "mp3", "MP3:PCM:"},
    {"/tosilk", "wav", "SILK:PCM:"},
    {"/tosilk", "mp3", "SILK:PCM:"},
};

// Each tool holds a lock file named after its job while it runs; finding the
// lock already taken means another job in flight has the same name.
std::string locked(const fs::path& locks, const std::string& work) {
  // The lock name has no suffix, so all three tools of a job use the same one. That works because
  // a job runs its tools one after another and each releases the lock before it exits.
  const std::string lock = shell_quote(locks.string()) + "/$job";
  const std::string clashes = shell_quote((locks / "clashes.log").string());
  // With set -C the redirection fails if the file exists, so testing and taking the lock are one
  // step. It is switched off again before the work, which may write over existing files. A
  // clashing tool leaves the lock alone, since the other job holds it. The tool's status is saved
  // because rm would replace it.
  return "set -C\n"
         "if ! : > " + lock + " 2>/dev/null; then echo \"$job\" >> " + clashes + "; exit 9; fi\n"
         "set +C\n"
         "sleep 0.005\n" +
         work + "\nstatus=$?\nrm -f " + lock + "\nexit $status";
}

TEST_F(ConversionParallel, ConcurrentJobsNeverShareANameAndAllSucceed) {
  constexpr int request_count = 200;
  constexpr int client_count = 32;
  const fs::path locks = root_ / "locks";
  fs::create_directory(locks);
  tools_.install("decoder", locked(locks, fake_body::tagged_copy("PCM:")));
  tools_.install("ffmpeg", locked(locks,
                                  "case $out in *.mp3) tag=MP3: ;; *.wav) tag=WAV: ;; *) tag=PCM: ;; esac\n"
                                  "{ printf '%s' \"$tag\"; cat \"$in\"; } > \"$out\""));
  tools_.install("encoder", locked(locks, fake_body::tagged_copy("SILK:")));
  start_service();

  std::atomic<int> next{0};
  std::atomic<int> wrong{0};
  auto client = [&] {
    // Each fetch of the counter gives an index to one client only; a client stops once it draws
    // 200 or more.
    for (int i = next++; i < request_count; i = next++) {
      const Conversion& conversion = conversions[i % std::size(conversions)];
      // The number and the growing run of 'x' make every upload different, so a reply meant for
      // another request is noticed.
      const std::string upload = "request " + std::to_string(i) + std::string(static_cast<std::size_t>(i), 'x');
      const HttpResponse response = convert(conversion.route, conversion.type, upload);
      if (response.body != base64(conversion.result_tags + upload)) {
        ++wrong;
        ADD_FAILURE() << "request " << i << " " << conversion.route << " " << conversion.type
                      << " got " << response.body.substr(0, 200);
      }
    }
  };
  std::vector<std::future<void>> clients;
  for (int c = 0; c < client_count; ++c) clients.push_back(std::async(std::launch::async, client));
  // One deadline for all clients together, not 120 seconds for each. Killing the service ends the
  // requests still waiting, so the get() calls below can return.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  for (std::future<void>& running : clients) {
    if (running.wait_until(deadline) == std::future_status::timeout) {
      ADD_FAILURE() << "the requests did not finish in time";
      service_->signal(SIGKILL);
      break;
    }
  }
  for (std::future<void>& running : clients) {
    // get() rethrows what a client threw. Catching it here reports the failure and still collects
    // the remaining clients.
    try {
      running.get();
    } catch (const std::exception& failure) {
      ADD_FAILURE() << "request failed: " << failure.what();
    }
  }

  EXPECT_EQ(wrong, 0);
  EXPECT_FALSE(fs::exists(locks / "clashes.log")) << read_file(locks / "clashes.log");
  const std::vector<std::string> calls = tools_.calls();
  // 200 requests over four conversions make 50 of each: 50 calls for the first and 100 for each of
  // the other three.
  EXPECT_EQ(calls.size(), 350u);  // one tool for silk to pcm, two for the others
  // Kept as numbers so that the first and last entries are the smallest and largest; as text, "10"
  // would sort before "9".
  std::set<int> names;
  for (const std::string& call : calls) names.insert(std::stoi(job_name_in(call)));
  ASSERT_FALSE(names.empty());
  EXPECT_GE(*names.begin(), 0);
  // With 100 possible names and 200 requests, names must be reused, so only jobs in flight at the
  // same time have to differ.
  EXPECT_LE(*names.rbegin(), 99);
  EXPECT_EQ(job_files(), std::vector<std::string>{});
  EXPECT_EQ(entry_names(locks), std::vector<std::string>{});
}

}  // namespace
}  // namespace silk::testing
