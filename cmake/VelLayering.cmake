# Layers the link graph must respect, checked when the build is configured.
#
# A layer names what its targets must never reach through any chain of links
# (public, private or interface; a shared library loads its private
# dependencies into every process that loads it):
#
#   store   the SQLite stores, tree, sync, case files and logging, their
#           tests and the store-writer processes: no window system, no
#           drawing, no Cairo or Pango, no skin, no application part.
#
# vel_keep_in_layer(layer target...) puts targets in a layer; once every
# folder has been read, vel_check_layering() walks each one's links and stops
# the configuration with the offending chain if a forbidden library is
# reached. It also stops it when a target links a vel_ name that no target
# has (a library that was renamed or split).

set(VEL_LAYER_store_FORBIDS vel_gui vel_gfx vel_shell vel_evd_skin vel_evd_app vel_evd_browser EvdExport)
# Libraries found on the system are matched by name or file.
set(VEL_LAYER_store_FORBIDS_MATCHING "cairo|pango|gtk|X11|xcb")

function(vel_keep_in_layer layer)
  if(NOT DEFINED VEL_LAYER_${layer}_FORBIDS)
    message(FATAL_ERROR "vel_keep_in_layer: no layer '${layer}'")
  endif()
  foreach(target IN LISTS ARGN)
    set_property(GLOBAL APPEND PROPERTY VEL_LAYER_CHECKS "${layer}:${target}")
  endforeach()
endfunction()

# The items a target links: its own link libraries and its interface ones,
# with generator expressions that wrap a target name unwrapped.
function(_vel_link_items target out)
  set(items)
  get_target_property(type ${target} TYPE)
  get_target_property(imported ${target} IMPORTED)
  if(NOT type STREQUAL "INTERFACE_LIBRARY" AND NOT imported)
    get_target_property(own ${target} LINK_LIBRARIES)
    if(own)
      list(APPEND items ${own})
    endif()
  endif()
  get_target_property(iface ${target} INTERFACE_LINK_LIBRARIES)
  if(iface)
    list(APPEND items ${iface})
  endif()
  set(result)
  foreach(item IN LISTS items)
    string(REGEX REPLACE "^\\$<(LINK_ONLY|TARGET_OBJECTS|TARGET_FILE|BUILD_INTERFACE):(.*)>$" "\\2" item "${item}")
    # Links added from another folder come between ::@ markers.
    if(item MATCHES "^\\$<|^::@" OR item STREQUAL "")
      continue()
    endif()
    list(APPEND result "${item}")
  endforeach()
  list(REMOVE_DUPLICATES result)
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# Breadth-first over the links of `start`; sets `out` to the chain
# "start -> a -> b" that reaches a forbidden item, or to "" when none does.
function(_vel_find_forbidden start layer out)
  set(forbid ${VEL_LAYER_${layer}_FORBIDS})
  set(pattern "${VEL_LAYER_${layer}_FORBIDS_MATCHING}")
  set(queue ${start})
  set(seen ${start})
  set(chain_${start} ${start})
  while(queue)
    list(POP_FRONT queue node)
    set(here "${chain_${node}}")
    if(NOT node STREQUAL start)
      set(name ${node})
      if(TARGET ${node})
        get_target_property(aliased ${node} ALIASED_TARGET)
        if(aliased)
          set(name ${aliased})
        endif()
      endif()
      get_filename_component(base "${name}" NAME)
      if(name IN_LIST forbid OR (pattern AND base MATCHES "${pattern}"))
        set(${out} "${here}" PARENT_SCOPE)
        return()
      endif()
    endif()
    if(NOT TARGET ${node})
      continue()
    endif()
    _vel_link_items(${node} items)
    foreach(item IN LISTS items)
      if(NOT item IN_LIST seen)
        list(APPEND seen "${item}")
        list(APPEND queue "${item}")
        set("chain_${item}" "${here} -> ${item}")
      endif()
    endforeach()
  endwhile()
  set(${out} "" PARENT_SCOPE)
endfunction()

# Every target made in a folder of this tree, for the name check below.
function(_vel_targets_under dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _vel_targets_under(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(vel_check_layering)
  get_property(checks GLOBAL PROPERTY VEL_LAYER_CHECKS)
  set(faults)
  # A library of this tree named by a name that no target has (one that was
  # renamed or split) would otherwise become "-lvel_..." and fail only when
  # linking, or not at all.
  _vel_targets_under(${CMAKE_SOURCE_DIR} all)
  foreach(target IN LISTS all)
    _vel_link_items(${target} items)
    foreach(item IN LISTS items)
      if(item MATCHES "^vel_" AND NOT TARGET ${item})
        list(APPEND faults "  ${target} links ${item}, which is no target")
      endif()
    endforeach()
  endforeach()
  foreach(check IN LISTS checks)
    string(REPLACE ":" ";" parts "${check}")
    list(GET parts 0 layer)
    list(GET parts 1 target)
    if(NOT TARGET ${target})
      list(APPEND faults "  ${target}: no such target (kept in layer ${layer})")
      continue()
    endif()
    _vel_find_forbidden(${target} ${layer} chain)
    if(chain)
      list(APPEND faults "  ${target} (layer ${layer}) links ${chain}")
    endif()
  endforeach()
  if(faults)
    list(JOIN faults "\n" text)
    message(FATAL_ERROR "Links that break the layering or name no target:\n${text}")
  endif()
endfunction()

# Runs once every folder has been read.
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL vel_check_layering)
