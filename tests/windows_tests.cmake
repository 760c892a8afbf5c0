# The tests of the cross-built Windows programs, each run under Wine: the unit
# tests that need no pseudo-terminal, the Windows platform's own tests, and the
# differential run of every program against the Linux build on generated boards.
set(KIV_GTEST_SOURCE_DIR /usr/src/googletest/googletest
    CACHE PATH "GoogleTest's sources, built for Windows with the programs")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${KIV_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
include(GoogleTest)

function(kiv_windows_test name)
  add_executable(${name} ${name}.cpp temp_dir.cpp)
  target_link_libraries(${name} PRIVATE kivfixtures gtest_main)
  # -Wno-restrict: mingw's GCC 12 warns wrongly inside std::string's own
  # inline code as the tests use it.
  target_compile_options(${name} PRIVATE ${KIV_WARNINGS} -Wno-restrict)
  # Wine's first start in a new prefix takes some seconds.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 DISCOVERY_MODE PRE_TEST)
endfunction()

kiv_windows_test(short_text_test)
kiv_windows_test(rank_count_test)
kiv_windows_test(rank_table_test)
kiv_windows_test(value_field_test)
kiv_windows_test(line_template_test)
kiv_windows_test(counter_metrics_test)
kiv_windows_test(ratio_metrics_test)
kiv_windows_test(console_listing_test)
kiv_windows_test(period_test)
kiv_windows_test(history_file_test)
kiv_windows_test(terminal_test)
kiv_windows_test(html_page_test)
kiv_windows_test(windows_platform_test)
kiv_windows_test(windows_break_test)

# The Linux programs the Windows ones are compared with, built from the same
# sources with the host's compiler.
include(ExternalProject)
ExternalProject_Add(kiv_host
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${CMAKE_BINARY_DIR}/host
  CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
             -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target ${KIV_PROGRAMS} make_users
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON)

add_test(NAME Windows.SameBulletinsAsLinux
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/windows_differential.sh
                 ${CMAKE_BINARY_DIR}/host $<TARGET_FILE_DIR:kiv> ${PROJECT_SOURCE_DIR}/examples/board
                 ${CMAKE_CROSSCOMPILING_EMULATOR})
set_tests_properties(Windows.SameBulletinsAsLinux PROPERTIES TIMEOUT 900)

# The zip as an operator unpacks it.
add_test(NAME Windows.ZipHoldsWhatAnOperatorNeeds
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/zip_test.sh ${CMAKE_BINARY_DIR} ${KIV_PROGRAMS})
