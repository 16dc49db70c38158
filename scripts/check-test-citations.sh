#!/usr/bin/env bash
# Fails when README.md or docs/ cite a test that does not exist: every
# `Suite.Test` (or `Suite.*`) in back-quotes must name a GoogleTest case of
# tests/ (TEST, TEST_F, TEST_P) or a ctest entry of tests/CMakeLists.txt.
# Usage: scripts/check-test-citations.sh [ROOT]
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
python3 - "$root" <<'PY'
import pathlib, re, sys
root = pathlib.Path(sys.argv[1])
known = set()
for source in list((root / "tests").rglob("*.cpp")) + list((root / "tests").rglob("*.hpp")):
    text = source.read_text(errors="replace")
    for suite, name in re.findall(r"\bTEST(?:_F|_P)?\(\s*(\w+)\s*,\s*(\w+)\s*\)", text):
        known.add(f"{suite}.{name}")
for cmake in (root / "tests").rglob("CMakeLists.txt"):
    known.update(re.findall(r"add_test\(\s*NAME\s+([\w.]+)", cmake.read_text()))
suites = {name.split(".")[0] for name in known}
missing = []
documents = [root / "README.md"] + sorted((root / "docs").rglob("*.md"))
for document in documents:
    for number, line in enumerate(document.read_text().splitlines(), 1):
        for quoted in re.findall(r"`([^`]+)`", line):
            for suite, name in re.findall(r"(?<![\w.])([A-Z]\w*)\.([A-Z]\w*|\*)(?![\w.(])", quoted):
                cited = f"{suite}.{name}"
                exists = suite in suites if name == "*" else cited in known
                if not exists:
                    missing.append(f"{document.relative_to(root)}:{number}: {cited}")
for entry in missing:
    print(f"cites a test that does not exist: {entry}")
print(f"{len(known)} tests known; {len(missing)} citations of none")
sys.exit(1 if missing else 0)
PY
