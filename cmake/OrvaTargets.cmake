# Entry points, tools, tests, fuzz targets and benchmarks.

if(WIN32)
  set(ORVA_RC_SOURCES ${CMAKE_SOURCE_DIR}/resources/updater.rc)
  set_source_files_properties(${ORVA_RC_SOURCES} PROPERTIES OBJECT_DEPENDS
                              "${ORVA_GEN}/strings.rc;${CMAKE_SOURCE_DIR}/resources/version.rc")
  # The rename helper's own, smaller set (resources/rename.rc) with the
  # English texts it reads and no others (strings_rename.rc, made below).
  set(ORVA_RENAME_RC_SOURCES ${CMAKE_SOURCE_DIR}/resources/rename.rc)
  set_source_files_properties(${ORVA_RENAME_RC_SOURCES} PROPERTIES OBJECT_DEPENDS
                              "${ORVA_GEN}/strings_rename.rc;${CMAKE_SOURCE_DIR}/resources/version.rc")
else()
  set(ORVA_RC_SOURCES)
endif()

# The installer, from its platform's entry point (updater_posix_main.cpp,
# updater_win32_main.cpp). The Windows program also brings a small C++
# runtime of its own (framework/lean_runtime_win32_main.cpp: memory and the
# library's throw entry points, shared with the rename helper;
# updater_runtime_win32_main.cpp: static guards, clocks and condition
# variable without the exception runtime), and leaves out the C runtime's
# number parsing, which only SString::ToDouble calls and the installer never
# reaches there (orva_unreached_runtime, OrvaShippedSize.cmake). The linker's map,
# Updater.map in the build folder, shows what each part of it takes.
if(WIN32)
  add_executable(Updater WIN32 app/updater_win32_main.cpp app/updater_runtime_win32_main.cpp
                 framework/lean_runtime_win32_main.cpp
                 ${ORVA_RC_SOURCES})
  target_include_directories(Updater PRIVATE ${ORVA_GEN} ${CMAKE_SOURCE_DIR}/resources)
  target_link_options(Updater PRIVATE -Wl,-Map,${CMAKE_BINARY_DIR}/Updater.map)
  orva_unreached_runtime(Updater ${CMAKE_BINARY_DIR}/Updater.map ___mingw_strtod)
else()
  add_executable(Updater app/updater_posix_main.cpp)
endif()
target_link_libraries(Updater PRIVATE orva_core)
orva_shipped_program(Updater)

# The demo product's program (demo/app): the program the bundled demo product
# installs and "Start It Now!" starts. A product of its own, so it uses
# nothing of the installer; a small window on Windows, so that starting it
# opens no console.
orva_collect_sources(demo_app_sources demo/app)
if(WIN32)
  add_executable(DemoApp WIN32 demo/app/demo_app_win32_main.cpp ${demo_app_sources})
else()
  add_executable(DemoApp demo/app/demo_app_posix_main.cpp ${demo_app_sources})
endif()
target_include_directories(DemoApp PRIVATE ${CMAKE_SOURCE_DIR})
orva_shipped_program(DemoApp)

# Tools: each folder tools/NAME becomes a library of its sources (so tests can
# reach them) and an executable NAME from NAME_main.cpp. A folder without an
# entry point is a library the tools share (the repository's file formats,
# which the publisher's tool writes and the server reads): every tool links
# it, so both sides read one format with one parser.
set(ORVA_TOOL_LIBS)
set(ORVA_SHARED_TOOL_LIBS)
set(ORVA_PROGRAM_TOOL_LIBS)
file(GLOB tool_dirs LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/*)
foreach(dir ${tool_dirs})
  if(NOT IS_DIRECTORY ${dir})
    continue()
  endif()
  get_filename_component(tool ${dir} NAME)
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${dir})
  # Tools that only make sense on Linux say so with a file named POSIX_ONLY.
  if(WIN32 AND EXISTS ${dir}/POSIX_ONLY)
    continue()
  endif()
  orva_collect_sources(tool_sources ${rel})
  if(tool_sources)
    add_library(${tool}_lib STATIC ${tool_sources})
    orva_size_options(${tool}_lib)
    target_link_libraries(${tool}_lib PUBLIC orva_core)
    list(APPEND ORVA_TOOL_LIBS ${tool}_lib)
    if(EXISTS ${dir}/${tool}_main.cpp)
      list(APPEND ORVA_PROGRAM_TOOL_LIBS ${tool}_lib)
    else()
      list(APPEND ORVA_SHARED_TOOL_LIBS ${tool}_lib)
    endif()
  endif()
  if(EXISTS ${dir}/${tool}_main.cpp)
    add_executable(${tool} ${dir}/${tool}_main.cpp)
    orva_shipped_program(${tool})
    if(tool_sources)
      target_link_libraries(${tool} PRIVATE ${tool}_lib)
    else()
      target_link_libraries(${tool} PRIVATE orva_core)
    endif()
  endif()
endforeach()
# The rename helper finds the installer's sandbox folder and program names
# through the string table, which Windows reads from the program's own
# resources. It carries only the English texts it reads (the names below,
# kStrNAME): after each link, cmake/helper_strings.py fails the build when a
# source file of an object the link took in names a string the list lacks.
# Its Windows program also brings a small C++ runtime of its own
# (framework/lean_runtime_win32_main.cpp, shared with the installer, and
# program_runtime_win32_main.cpp, its static guards) and is linked lean
# (orva_lean_helper_program, OrvaShippedSize.cmake).
if(WIN32 AND TARGET rename)
  set(ORVA_RENAME_STRINGS
      # The sandbox folder (app/passes/sandbox_folder.cpp, framework/file_spec.cpp).
      MakerFolder InternetFolder
      # The installer's program names a removal request may name.
      UpdaterProgram RenameProgram
      # The removal request's refusals and failures.
      RemoveRequestForm RemoveRequestProcess RemoveRequestScope RemoveRequestName
      RemoveNoSandbox RemoveProductsRemain RemoveNotAFile RemoveFailed
      # The system warning of framework/sys_info.cpp, linked in beside what
      # the helper reads there.
      ErrorCaption UnsupportedSystem)
  add_custom_command(
    OUTPUT ${ORVA_GEN}/strings_rename.rc
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/cmake/helper_strings.py table
            ${ORVA_GEN}/string_ids.h ${ORVA_GEN}/strings_en.rc ${ORVA_GEN}/strings_rename.rc
            ${ORVA_RENAME_STRINGS}
    DEPENDS ${CMAKE_SOURCE_DIR}/cmake/helper_strings.py ${ORVA_GEN}/string_ids.h
            ${ORVA_GEN}/strings_en.rc
    COMMENT "Generating the rename helper's string table")
  target_sources(rename PRIVATE ${ORVA_RENAME_RC_SOURCES} ${ORVA_GEN}/strings_rename.rc
                 ${CMAKE_SOURCE_DIR}/tools/rename/program_runtime_win32_main.cpp
                 ${CMAKE_SOURCE_DIR}/framework/lean_runtime_win32_main.cpp)
  set_source_files_properties(${ORVA_GEN}/strings_rename.rc PROPERTIES HEADER_FILE_ONLY ON)
  target_include_directories(rename PRIVATE ${ORVA_GEN} ${CMAKE_SOURCE_DIR}/resources)
  target_link_options(rename PRIVATE -Wl,-Map,${CMAKE_BINARY_DIR}/rename.map)
  add_custom_command(TARGET rename POST_BUILD
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/cmake/helper_strings.py check
            ${CMAKE_BINARY_DIR}/rename.map ${CMAKE_SOURCE_DIR} ${ORVA_RENAME_STRINGS}
    VERBATIM)
  orva_lean_helper_program(rename ${CMAKE_BINARY_DIR}/rename.map)
endif()
foreach(lib ${ORVA_PROGRAM_TOOL_LIBS})
  target_link_libraries(${lib} PUBLIC ${ORVA_SHARED_TOOL_LIBS})
endforeach()

# pkgserver: its standalone front end runs on libmicrohttpd. Linked to the
# tool's library, so the executable, the tests and the fuzz targets get it.
if(TARGET pkgserver_lib)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(MICROHTTPD REQUIRED IMPORTED_TARGET libmicrohttpd)
  target_link_libraries(pkgserver_lib PUBLIC PkgConfig::MICROHTTPD)
endif()

# pkatool compresses with libdeflate on Linux (tools/pkatool/fast_deflate_posix.cpp);
# the Windows build keeps zlib, which it links statically already.
if(TARGET pkatool_lib AND NOT WIN32)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
  target_link_libraries(pkatool_lib PUBLIC PkgConfig::LIBDEFLATE)
endif()

if(ORVA_TESTS)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  set(test_dirs ${ORVA_LAYER_DIRS} tests)
  foreach(dir ${tool_dirs})
    if(IS_DIRECTORY ${dir})
      file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${dir})
      list(APPEND test_dirs ${rel})
    endif()
  endforeach()
  orva_collect_tests(ORVA_TEST_SOURCES ${test_dirs})
  add_executable(orva_tests tests/test_main.cpp tests/test_util.cpp ${ORVA_TEST_SOURCES} ${ORVA_RC_SOURCES})
  if(WIN32)
    target_include_directories(orva_tests PRIVATE ${ORVA_GEN} ${CMAKE_SOURCE_DIR}/resources)
  endif()
  target_link_libraries(orva_tests PRIVATE ${ORVA_TOOL_LIBS} orva_core GTest::gtest GTest::gmock)
  target_compile_definitions(orva_tests PRIVATE
    ORVA_SOURCE_DIR="${CMAKE_SOURCE_DIR}" ORVA_BINARY_DIR="${CMAKE_BINARY_DIR}")
  if(NOT CMAKE_CROSSCOMPILING)
    enable_testing()
    include(GoogleTest)
    gtest_discover_tests(orva_tests DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "ORVA_BINARY_DIR=${CMAKE_BINARY_DIR}")
  endif()
endif()

if(ORVA_FUZZ)
  file(GLOB fuzz_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/*_fuzz.cpp)
  foreach(f ${fuzz_sources})
    get_filename_component(name ${f} NAME_WE)
    add_executable(${name} ${f})
    target_link_libraries(${name} PRIVATE ${ORVA_TOOL_LIBS} orva_core)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  endforeach()
endif()

if(ORVA_BENCH)
  find_package(benchmark REQUIRED)
  file(GLOB bench_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/*_bench.cpp)
  foreach(f ${bench_sources})
    get_filename_component(name ${f} NAME_WE)
    add_executable(${name} ${f})
    target_link_libraries(${name} PRIVATE ${ORVA_TOOL_LIBS} orva_core benchmark::benchmark)
  endforeach()
  # The pack list benchmark measures libexpat beside the pack list reader.
  if(TARGET packlist_bench)
    find_package(EXPAT REQUIRED)
    target_link_libraries(packlist_bench PRIVATE EXPAT::EXPAT)
  endif()
endif()
