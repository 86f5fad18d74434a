# cmake -DROOT=<source root> -DCLANG_FORMAT=<program> "-DFOLDERS=a;b" -P check_format.cmake
# Fails, naming the files, when a source of the FOLDERS differs from what
# clang-format makes of it.
cmake_minimum_required(VERSION 3.25)
set(sources "")
foreach(folder IN LISTS FOLDERS)
  file(GLOB_RECURSE found LIST_DIRECTORIES false "${ROOT}/${folder}/*.h" "${ROOT}/${folder}/*.cpp")
  list(APPEND sources ${found})
endforeach()
set(differing "")
foreach(source IN LISTS sources)
  execute_process(COMMAND ${CLANG_FORMAT} --dry-run --Werror ${source}
    WORKING_DIRECTORY ${ROOT} RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
  if(NOT result EQUAL 0)
    file(RELATIVE_PATH rel "${ROOT}" "${source}")
    string(APPEND differing "  ${rel}\n")
  endif()
endforeach()
if(differing)
  message(FATAL_ERROR "Not formatted as .clang-format says (clang-format -i <file>):\n${differing}")
endif()
