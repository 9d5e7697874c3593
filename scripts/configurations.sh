# The two build configurations, sourced by scripts/run and scripts/test so that the tests run
# against exactly what users run. Each function configures a build folder; extra arguments go to
# cmake.

# What users run: g++ in Release (scripts/run builds only the server; scripts/test adds the tests).
configure_release() {  # folder [cmake arguments...]
  local folder=$1
  shift
  CC=gcc CXX=g++ cmake -S . -B "$folder" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@"
}

# The sanitizer build: clang with AddressSanitizer and UndefinedBehaviorSanitizer; its compile
# commands also feed the static check (scripts/tidy). Line tables are the debug information its
# reports need (every frame with its file and line); full debug information would make compiles
# and links a sixth slower.
configure_sanitized() {  # folder [cmake arguments...]
  local folder=$1
  shift
  CC=clang CXX=clang++ cmake -S . -B "$folder" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMARVOLT_SANITIZE=ON \
    -DCMAKE_CXX_FLAGS="-O1" -DCMAKE_CXX_FLAGS_DEBUG="-gline-tables-only" "$@"
}

# The race check: clang with ThreadSanitizer, in a folder of its own (it cannot share a build with
# AddressSanitizer). Not part of scripts/test; scripts/tsan builds and runs it.
configure_thread_sanitized() {  # folder [cmake arguments...]
  local folder=$1
  shift
  CC=clang CXX=clang++ cmake -S . -B "$folder" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMARVOLT_TSAN=ON \
    -DCMAKE_CXX_FLAGS="-O1" -DCMAKE_CXX_FLAGS_DEBUG="-gline-tables-only" "$@"
}
