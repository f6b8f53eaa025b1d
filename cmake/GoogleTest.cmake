# GoogleTest from Debian's source package, built with whatever compiler this
# build uses, so the same tests run natively and, cross-compiled, under Wine.
if(NOT TARGET tavrel_gtest)
  set(GTEST_SRC /usr/src/googletest/googletest)
  add_library(tavrel_gtest STATIC ${GTEST_SRC}/src/gtest-all.cc)
  target_include_directories(tavrel_gtest SYSTEM PUBLIC ${GTEST_SRC}/include PRIVATE ${GTEST_SRC})
  # The Windows build uses mingw-w64's win32 thread model, whose runtime has
  # no std::mutex: GoogleTest gets its Notification from our customisation
  # header, which must be found before its own.
  if(WIN32)
    target_include_directories(tavrel_gtest SYSTEM BEFORE PUBLIC ${CMAKE_CURRENT_LIST_DIR}/../tests/gtest_custom)
  endif()
  find_package(Threads)
  if(Threads_FOUND)
    target_link_libraries(tavrel_gtest PUBLIC Threads::Threads)
  endif()
  # GoogleTest's main, with the skips CI must not take counted as failures.
  add_library(tavrel_gtest_main STATIC ${CMAKE_CURRENT_LIST_DIR}/../tests/gtest_main.cpp)
  target_include_directories(tavrel_gtest_main PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../tests)
  target_link_libraries(tavrel_gtest_main PUBLIC tavrel_gtest)
endif()
