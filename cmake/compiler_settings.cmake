# Compiler settings shared by every target of ours. Included after third-party test code has
# been added, so that its sources see none of our warning flags.

set(ORVEX_WARNINGS
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion
    -Wnon-virtual-dtor -Woverloaded-virtual -Wcast-qual -Wformat=2 -Wimplicit-fallthrough)
# GCC's flow analysis sees through the sanitizers' instrumentation poorly and reports
# uninitialised reads inside the standard library (<regex>, <functional>); the plain build keeps
# the warning.
if(ORVEX_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND ORVEX_WARNINGS -Wno-maybe-uninitialized)
endif()
if(ORVEX_WERROR)
  list(APPEND ORVEX_WARNINGS -Werror)
endif()
# Only the compilers take these; windres gets its own command line.
add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:${ORVEX_WARNINGS}>")

if(WIN32)
  # The product's API level, and the A (ANSI) names throughout; windows.h comes in only through
  # platform/win32/win32_api.h.
  add_compile_definitions(WINVER=0x0501 _WIN32_WINNT=0x0501)
endif()

if(WIN32)
  # A section for every function and object, so that an executable links only what it reaches:
  # the installer's image has a hard size limit (cmake/image_size.cmake).
  add_compile_options(-ffunction-sections -fdata-sections)
endif()
