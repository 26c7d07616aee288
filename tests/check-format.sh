#!/usr/bin/env bash
# Fails when a C++ file of the project is not formatted as .clang-format says.
# Skips (exit 77) outside a git checkout or without clang-format.
set -u
cd "$1" || exit 1
command -v clang-format >/dev/null && git rev-parse --git-dir >/dev/null 2>&1 || exit 77
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror
