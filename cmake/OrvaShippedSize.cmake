# Size of the shipped Windows programs.
#
# Updater.exe is downloaded before anything else happens, and rename.exe is
# copied beside it and into the temporary folder, so their size is the wait
# the user sees first. In the optimised Windows builds the product's own code
# (the layers, the tool libraries and the entry points) is therefore compiled
# for size, each function and object in a section of its own so that the
# linker can leave out whatever a program does not reach, and without the
# tables for unwinding exceptions: the product code throws none and catches
# none, and an exception that still escapes (std::bad_alloc) ends the program
# as it would anyway. The test sources and GoogleTest keep their usual flags.
#
# orva_size_options(TARGET) gives a product target those compile options;
# orva_shipped_program(TARGET) also links the program that way: sections
# nobody reaches dropped and no symbol table (the programs carry no debug
# information users could use). The C++ runtime's verbose terminate handler,
# which only prints the type of an uncaught exception before abort(), is
# abort() itself there: it would bring the whole symbol demangler (46 KiB)
# into programs that throw nothing and show no console.
set(ORVA_SIZE_BUILD OFF)
if(WIN32 AND CMAKE_BUILD_TYPE STREQUAL "Release")
  set(ORVA_SIZE_BUILD ON)
endif()

function(orva_size_options target)
  if(ORVA_SIZE_BUILD)
    # After the configuration's -O3, so -Os is the one that counts.
    target_compile_options(${target} PRIVATE -Os -ffunction-sections -fdata-sections
                           -fno-exceptions -fno-asynchronous-unwind-tables -fno-unwind-tables)
  endif()
endfunction()

function(orva_shipped_program target)
  orva_size_options(${target})
  if(ORVA_SIZE_BUILD)
    target_link_options(${target} PRIVATE -Wl,--gc-sections -s
                        -Wl,--defsym,__ZN9__gnu_cxx27__verbose_terminate_handlerEv=_abort)
  endif()
endfunction()

# orva_unreached_runtime(TARGET MAP SYMBOL...): C runtime functions that
# only code the linker drops names. The linker drops such code, but its
# references still load the runtime's objects that define them, whose code
# the PE linker keeps whole once loaded: the framework's SString reads
# numbers with the C runtime's strtod (ToDouble) and formats them with its
# printf (Format). In the program the SYMBOLs (names as the object files hold
# them, ___mingw_strtod) are abort(), as the verbose terminate handler is
# above, and after each link cmake/unreached_symbols.py reads the linker's
# map MAP (the target writes it) and fails the build when any code the link
# kept calls them.
function(orva_unreached_runtime target map)
  if(ORVA_SIZE_BUILD)
    foreach(symbol ${ARGN})
      target_link_options(${target} PRIVATE -Wl,--defsym,${symbol}=_abort)
    endforeach()
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/cmake/unreached_symbols.py
              ${CMAKE_OBJDUMP} ${map} ${ARGN}
      WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
      VERBATIM)
  endif()
endfunction()

# orva_lean_helper_program(TARGET MAP): the rename helper's further savings.
# It neither formats nor reads numbers: the C runtime's number formatting and
# parsing (38 KiB) are left out.
function(orva_lean_helper_program target map)
  orva_unreached_runtime(${target} ${map} ___mingw_vsnprintf ___mingw_strtod)
endfunction()
