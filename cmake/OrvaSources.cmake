# orva_collect_sources(OUT dir...)
# Collects the product sources of each folder (not recursive): every .cpp except
# tests (*_test.cpp), fuzz targets (*_fuzz.cpp), entry points (*_main.cpp) and
# the other platform's files (*_win32.cpp on Linux, *_posix.cpp on Windows).
function(orva_collect_sources out)
  set(result)
  foreach(dir ${ARGN})
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
    foreach(f ${found})
      get_filename_component(n ${f} NAME)
      if(n MATCHES "_test\\.cpp$" OR n MATCHES "_fuzz\\.cpp$" OR n MATCHES "_main\\.cpp$"
         OR n MATCHES "_${ORVA_OTHER_PLATFORM}\\.cpp$")
        continue()
      endif()
      list(APPEND result ${f})
    endforeach()
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# orva_collect_tests(OUT dir...)
# Test sources: *_test.cpp, plus *_posix_test.cpp / *_win32_test.cpp for the
# platform being built only.
function(orva_collect_tests out)
  set(result)
  foreach(dir ${ARGN})
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*_test.cpp)
    foreach(f ${found})
      get_filename_component(n ${f} NAME)
      if(n MATCHES "_${ORVA_OTHER_PLATFORM}_test\\.cpp$")
        continue()
      endif()
      list(APPEND result ${f})
    endforeach()
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()
