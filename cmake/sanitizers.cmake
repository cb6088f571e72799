# Sanitizer and fuzzing instrumentation for the asan and fuzz presets. Applied to everything,
# the test framework included, so that no code runs uninstrumented.

if(ORVEX_SANITIZE)
  set(ORVEX_SANITIZER_FLAGS -fsanitize=${ORVEX_SANITIZE} -fno-omit-frame-pointer
                            -fno-sanitize-recover=all)
  add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:${ORVEX_SANITIZER_FLAGS}>")
  add_link_options(${ORVEX_SANITIZER_FLAGS})
endif()

if(ORVEX_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "ORVEX_FUZZ needs clang (libFuzzer); use the fuzz preset")
  endif()
  # The library is instrumented for coverage; only the fuzz targets link the fuzzer's main.
  # Undefined behaviour stops a run as a crash does, so that the fuzzer keeps the input.
  set(ORVEX_FUZZ_SANITIZERS address,undefined)
  add_compile_options(-fsanitize=fuzzer-no-link,${ORVEX_FUZZ_SANITIZERS} -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=${ORVEX_FUZZ_SANITIZERS})
endif()
