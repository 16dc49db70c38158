// A stand-in for ./decoder, ./encoder or ./ffmpeg that reports how it was
// started: it writes its input's first line, "|", its name and its own
// SigBlk, SigIgn, NoNewPrivs and Seccomp lines from /proc/self/status to its
// output. Compiled, not a script: a shell changes its own signal
// dispositions as it starts.
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string self = argv[0];
  const std::string name = self.substr(self.rfind('/') + 1);
  std::string input = argv[1];
  std::string output = argv[2];
  if (name == "ffmpeg") {
    for (int k = 1; k + 1 < argc; ++k) {
      if (std::string_view(argv[k]) == "-i") input = argv[k + 1];
    }
    output = argv[argc - 1];
  }
  std::string first;
  std::ifstream in(input);
  std::getline(in, first);
  std::ofstream out(output);
  out << first << '|' << name;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    for (const std::string_view field : {"SigBlk:", "SigIgn:", "NoNewPrivs:", "Seccomp:"}) {
      if (line.starts_with(field)) out << ' ' << line;
    }
  }
  return out ? 0 : 1;
}
