# Include roots by layer. Include paths are rooted at the repository
# (#include "Engine/Core/Object.h"), but no target sees the whole repository:
# each layer has a root of its own under the build folder, holding a link to
# its source folder, and a target gets its own layer's root and, through the
# targets it links, the roots of the layers below it. So a header of a layer
# above is not found at all. Tests and benchmarks see the whole repository.
#
#   Engine                -> <build>/include-roots/Engine
#   Platform/<Name>       -> <build>/include-roots/Platform-<Name>
#   Scripts (Plugins, Res) -> <build>/include-roots/Scripts
#   Apps, Samples          -> <build>/include-roots/Apps, .../Samples
#
# apply_include_roots() runs once every folder has been added.

set(INCLUDE_ROOTS_DIR ${CMAKE_BINARY_DIR}/include-roots)

# Makes ROOT/<path> a link to the source folder <path>; sets ${out} to ROOT.
function(make_include_root out name)
  set(root ${INCLUDE_ROOTS_DIR}/${name})
  foreach(path IN LISTS ARGN)
    if(NOT EXISTS ${PROJECT_SOURCE_DIR}/${path})
      continue()
    endif()
    get_filename_component(parent ${root}/${path} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    if(NOT EXISTS ${root}/${path})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${path} ${root}/${path} SYMBOLIC)
    endif()
  endforeach()
  set(${out} ${root} PARENT_SCOPE)
endfunction()

function(_root_for_dir out dir)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${dir})
  set(root "")
  if(rel MATCHES "^Engine(/|$)")
    make_include_root(root Engine Engine)
  elseif(rel MATCHES "^Platform/([^/]+)")
    make_include_root(root Platform-${CMAKE_MATCH_1} Platform/${CMAKE_MATCH_1})
  elseif(rel MATCHES "^(Scripts|Plugins|Res)(/|$)")
    make_include_root(root Scripts Scripts Plugins Res)
  elseif(rel MATCHES "^Apps(/|$)")
    make_include_root(root Apps Apps)
  elseif(rel MATCHES "^Samples(/|$)")
    make_include_root(root Samples Samples)
  elseif(rel MATCHES "^(Tests|Bench|Fuzz)(/|$)")
    set(root ${PROJECT_SOURCE_DIR})
  endif()
  set(${out} ${root} PARENT_SCOPE)
endfunction()

function(_apply_include_roots dir)
  _root_for_dir(root ${dir})
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "UTILITY" OR NOT root)
      continue()
    endif()
    if(type STREQUAL "INTERFACE_LIBRARY")
      target_include_directories(${target} INTERFACE ${root})
    elseif(type MATCHES "LIBRARY$")
      # The framework keeps the engine's root visible to its users, and so on.
      target_include_directories(${target} PUBLIC ${root})
    else()
      target_include_directories(${target} PRIVATE ${root})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _apply_include_roots(${sub})
  endforeach()
endfunction()

function(apply_include_roots)
  _apply_include_roots(${PROJECT_SOURCE_DIR})
endfunction()
