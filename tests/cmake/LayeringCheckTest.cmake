# Configures small projects against cmake/VelLayering.cmake and checks that
# the layering check stops a configuration exactly when a kept target reaches
# a forbidden library, whatever the kind of link in between.
#   cmake -DVEL_SOURCE_DIR=<repo> -DWORK_DIR=<dir> -P LayeringCheckTest.cmake
cmake_minimum_required(VERSION 3.20)

set(cases
  # name | links, one "from=to" pair per item | expected: ok, or what the error must say
  "direct|store_lib=vel_gfx|store_lib (layer store) links store_lib -> vel_gfx"
  "through_a_middle_library|store_lib=mid_shared,mid_shared=vel_gui|store_lib (layer store) links store_lib -> mid_shared -> vel_gui"
  "system_cairo_by_file|store_lib=mid_static,mid_static=Sys::Draw|store_lib (layer store) links store_lib -> mid_static -> Sys::Draw -> /usr/lib/libcairo.so"
  "object_link|store_lib=$<TARGET_OBJECTS:objs>,objs=vel_gui|store_lib (layer store) links store_lib -> objs -> vel_gui"
  "renamed_library|mid_static=vel_gone|mid_static links vel_gone, which is no target"
  "clean|store_lib=mid_static,mid_static=Sys::Sql|ok")

set(failures 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 name)
  list(GET parts 1 links)
  list(GET parts 2 expected)
  string(REPLACE "," ";" links "${links}")
  set(dir ${WORK_DIR}/${name})
  file(REMOVE_RECURSE ${dir})
  file(MAKE_DIRECTORY ${dir}/src)
  set(text "cmake_minimum_required(VERSION 3.20)\nproject(layering_${name} LANGUAGES NONE)\n")
  string(APPEND text "include(${VEL_SOURCE_DIR}/cmake/VelLayering.cmake)\n")
  foreach(t store_lib mid_static mid_shared objs vel_gui vel_gfx)
    string(APPEND text "add_library(${t} INTERFACE)\n")
  endforeach()
  string(APPEND text "add_library(Sys::Draw INTERFACE IMPORTED)\n")
  string(APPEND text "set_target_properties(Sys::Draw PROPERTIES INTERFACE_LINK_LIBRARIES /usr/lib/libcairo.so)\n")
  string(APPEND text "add_library(Sys::Sql INTERFACE IMPORTED)\n")
  string(APPEND text "set_target_properties(Sys::Sql PROPERTIES INTERFACE_LINK_LIBRARIES /usr/lib/libsqlite3.so)\n")
  foreach(link IN LISTS links)
    string(REPLACE "=" ";" pair "${link}")
    list(GET pair 0 from)
    list(GET pair 1 to)
    string(APPEND text "target_link_libraries(${from} INTERFACE \"${to}\")\n")
  endforeach()
  string(APPEND text "vel_keep_in_layer(store store_lib)\n")
  file(WRITE ${dir}/src/CMakeLists.txt "${text}")
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${dir}/src -B ${dir}/build
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(expected STREQUAL "ok")
    if(NOT rc EQUAL 0)
      message(SEND_ERROR "${name}: configure failed but nothing forbidden is linked:\n${err}")
      math(EXPR failures "${failures} + 1")
    endif()
  else()
    string(REPLACE "\n" " " flat "${err}")
    string(REGEX REPLACE " +" " " flat "${flat}")
    string(FIND "${flat}" "${expected}" at)
    if(rc EQUAL 0 OR at EQUAL -1)
      message(SEND_ERROR "${name}: expected '${expected}', got rc=${rc}:\n${err}")
      math(EXPR failures "${failures} + 1")
    endif()
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "${failures} layering case(s) failed")
endif()
