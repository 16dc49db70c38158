// The seccomp program that confines a child, built once before any child
// starts (building it is not safe in the child before execve). A confined
// child has no new privileges and cannot create network sockets (only
// AF_UNIX), create processes (threads stay allowed), or change its resource
// limits. The program's BPF form stays inside support.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace silk::support {

// One BPF instruction, laid out as the kernel's sock_filter.
struct FilterInstruction {
  std::uint16_t code = 0;
  std::uint8_t jump_true = 0;
  std::uint8_t jump_false = 0;
  std::uint32_t operand = 0;
};

class Confinement {
 public:
  // The program, or the text of why it could not be built.
  static std::unique_ptr<Confinement> build(std::string& error);
  // A program as given, checked by nobody but the kernel when a child
  // installs it: how tests hand over one that the kernel refuses.
  static std::unique_ptr<Confinement> from_instructions(std::vector<FilterInstruction> instructions);
  Confinement(const Confinement&) = delete;
  Confinement& operator=(const Confinement&) = delete;

  const std::vector<FilterInstruction>& instructions() const { return instructions_; }

 private:
  Confinement() = default;
  std::vector<FilterInstruction> instructions_;
};

}  // namespace silk::support
