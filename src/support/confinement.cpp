// The seccomp program of a confined child, built with libseccomp by syscall
// name, so that it holds on every architecture libseccomp knows.
#include "support/confinement.hpp"

#include "support/error_text.hpp"
#include "support/unique_fd.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <linux/filter.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace silk::support {
namespace {

static_assert(sizeof(FilterInstruction) == sizeof(sock_filter));
static_assert(offsetof(FilterInstruction, code) == offsetof(sock_filter, code));
static_assert(offsetof(FilterInstruction, jump_true) == offsetof(sock_filter, jt));
static_assert(offsetof(FilterInstruction, jump_false) == offsetof(sock_filter, jf));
static_assert(offsetof(FilterInstruction, operand) == offsetof(sock_filter, k));

class FilterContext {
 public:
  // Everything not refused is allowed; a system call of another
  // architecture (say i386 calls from an x86-64 tool) kills the child.
  FilterContext() : context_(seccomp_init(SCMP_ACT_ALLOW)) {}
  FilterContext(const FilterContext&) = delete;
  FilterContext& operator=(const FilterContext&) = delete;
  ~FilterContext() {
    if (context_ != nullptr) seccomp_release(context_);
  }
  scmp_filter_ctx get() const { return context_; }

 private:
  scmp_filter_ctx context_;
};

// A condition on argument `index` of a call, as libseccomp's SCMP_A0 to
// SCMP_A5 make it (those are C compound literals, which C++ does not have).
constexpr scmp_arg_cmp argument(unsigned index, scmp_compare op, scmp_datum_t value, scmp_datum_t masked = 0) {
  return scmp_arg_cmp{index, op, value, masked};
}

// A negative errno from libseccomp, or 0.
int refuse(scmp_filter_ctx context, int error, int syscall, unsigned count = 0,
           scmp_arg_cmp first = {}, scmp_arg_cmp second = {}) {
  const scmp_arg_cmp conditions[] = {first, second};
  const int result = seccomp_rule_add_array(context, SCMP_ACT_ERRNO(static_cast<std::uint32_t>(error)),
                                            syscall, count, conditions);
  // A call this architecture does not have (fork on arm64) needs no rule.
  return result == -EDOM ? 0 : result;
}

int add_rules(scmp_filter_ctx context) {
  const int results[] = {
      // Network: sockets of any family but AF_UNIX.
      refuse(context, EACCES, SCMP_SYS(socket), 1, argument(0, SCMP_CMP_NE, AF_UNIX)),
      refuse(context, EACCES, SCMP_SYS(socketpair), 1, argument(0, SCMP_CMP_NE, AF_UNIX)),
      // New processes; a clone that makes a thread stays allowed. glibc falls
      // back from clone3 to clone when clone3 is missing.
      refuse(context, EPERM, SCMP_SYS(fork)),
      refuse(context, EPERM, SCMP_SYS(vfork)),
      refuse(context, EPERM, SCMP_SYS(clone), 1, argument(0, SCMP_CMP_MASKED_EQ, CLONE_THREAD, 0)),
      refuse(context, ENOSYS, SCMP_SYS(clone3)),
      // Limits: only the core file size may change (sanitizer runtimes set it).
      refuse(context, EPERM, SCMP_SYS(setrlimit), 1, argument(0, SCMP_CMP_NE, RLIMIT_CORE)),
      refuse(context, EPERM, SCMP_SYS(prlimit64), 2, argument(1, SCMP_CMP_NE, RLIMIT_CORE),
             argument(2, SCMP_CMP_NE, 0)),
  };
  for (const int result : results) {
    if (result < 0) return result;
  }
  return 0;
}

// The program as BPF instructions, exported through an anonymous file.
int export_program(scmp_filter_ctx context, std::vector<FilterInstruction>& instructions) {
  const UniqueFd file(::memfd_create("seccomp", MFD_CLOEXEC));
  if (!file) return -errno;
  if (const int result = seccomp_export_bpf(context, file.get()); result < 0) return result;
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return -errno;
  instructions.resize(static_cast<std::size_t>(info.st_size) / sizeof(FilterInstruction));
  const auto bytes = static_cast<ssize_t>(instructions.size() * sizeof(FilterInstruction));
  if (::pread(file.get(), instructions.data(), static_cast<std::size_t>(bytes), 0) != bytes) return -EIO;
  return instructions.empty() ? -EINVAL : 0;
}

}  // namespace

std::unique_ptr<Confinement> Confinement::build(std::string& error) {
  const FilterContext context;
  int result = context.get() == nullptr ? -ENOMEM : add_rules(context.get());
  std::vector<FilterInstruction> instructions;
  if (result == 0) result = export_program(context.get(), instructions);
  if (result < 0) {
    error = fmt::format("cannot build the seccomp filter: {}", lower_case_error_text(-result));
    return nullptr;
  }
  return from_instructions(std::move(instructions));
}

std::unique_ptr<Confinement> Confinement::from_instructions(std::vector<FilterInstruction> instructions) {
  std::unique_ptr<Confinement> confinement(new Confinement());
  confinement->instructions_ = std::move(instructions);
  return confinement;
}

}  // namespace silk::support
