# SPDX-License-Identifier: MIT
# Settings shared by every target of ours: language level, warnings, sanitizers.
add_library(varnox_options INTERFACE)
target_compile_features(varnox_options INTERFACE cxx_std_20)
set(CMAKE_CXX_EXTENSIONS OFF)
# GCC's and clang's warnings (mingw-w64 is GCC too); MSVC has its own.
if(MSVC)
  target_compile_options(varnox_options INTERFACE /W4 $<$<BOOL:${VARNOX_WARNINGS_AS_ERRORS}>:/WX>)
else()
  target_compile_options(varnox_options INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
    $<$<BOOL:${VARNOX_WARNINGS_AS_ERRORS}>:-Werror>)
endif()

if(VARNOX_SANITIZE)
  target_compile_options(varnox_options INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(varnox_options INTERFACE -fsanitize=address,undefined)
endif()

# Fuzzing instruments the library too, so the fuzzer sees its coverage.
if(VARNOX_BUILD_FUZZ)
  target_compile_options(varnox_options INTERFACE
    -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(varnox_options INTERFACE -fsanitize=address,undefined)
endif()
