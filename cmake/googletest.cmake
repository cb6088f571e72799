# GoogleTest, built from the source tree that Debian's googletest package installs, the same way
# for every preset: natively, with the sanitizers, and cross-compiled for Windows.

set(ORVEX_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest source tree")

if(EXISTS ${ORVEX_GTEST_SOURCE_DIR}/CMakeLists.txt)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_SHARED_LIBS OFF)
  if(WIN32)
    # GoogleTest's locking would pull in winpthread; in exchange its assertions are not
    # thread-safe in the Windows build: assert on the main thread only.
    set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
  endif()
  add_subdirectory(${ORVEX_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # Our warning flags must not reach GoogleTest's headers either.
  foreach(t gtest gtest_main gmock gmock_main)
    get_target_property(dirs ${t} INTERFACE_INCLUDE_DIRECTORIES)
    set_target_properties(${t} PROPERTIES INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${dirs}")
    if(NOT TARGET GTest::${t})
      add_library(GTest::${t} ALIAS ${t})
    endif()
  endforeach()
elseif(NOT CMAKE_CROSSCOMPILING)
  find_package(GTest REQUIRED)
else()
  message(FATAL_ERROR "GoogleTest sources not found at ${ORVEX_GTEST_SOURCE_DIR}; "
                      "run scripts/setup-deps.sh")
endif()
