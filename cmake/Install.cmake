# cmake --install: what a game team builds its code modules against.
#
#   include/GameClientCore/   the headers a code module may include: every
#                             header of the engine, of the framework
#                             (Scripts/, Plugins/, Res/) and of the platform
#                             layers the framework links, except the
#                             internal ones below, plus whatever those
#                             headers include themselves
#   lib/                      libengine.so, libframework.so and the platform
#                             layers that are shared libraries
#   bin/                      packtool, and the launcher and contentserver to
#                             run a module through
#   lib/cmake/GameClientCore/ the CMake package: imported targets
#                             GameClientCore::engine, ::framework, ::packtool,
#                             ::launcher, ::contentserver and add_code_module
#   share/GameClientCore/     launcher/: a template of the launcher's
#                             built-in resources (settings asset, application
#                             record, launcher scene, a README on the key);
#                             formats/: the format documents, at their paths
#                             in the repository; toolchain.cmake: picks the
#                             core's compiler (cmake --toolchain FILE)
#
# The static platform layers are linked whole into libframework.so, so a
# module reaches their code through the framework.
foreach(target IN ITEMS engine framework packtool launcher contentserver)
  if(NOT TARGET ${target})
    return()  # a partial build (the fuzz targets) installs nothing
  endif()
endforeach()

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(CORE_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/GameClientCore)
set(CORE_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/GameClientCore)
set(CORE_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/GameClientCore)

# Headers that only the core's own sources use: the engine's Detail folders,
# the image checks of the code runtime, and the hashing, signing,
# publishing and cache pruning of the resource packages. (The downloader, transfer worker and
# cache stay in: ResourcePackage.h, which modules use, includes them.)
set(CORE_INTERNAL_HEADERS
  Platform/CodeRuntime/ElfImage.h
  Platform/Packages/CachePruning.h
  Platform/Packages/Ed25519.h
  Platform/Packages/PackageBuilder.h
  Platform/Packages/Sha256.h)

# The header set: the public headers and, transitively, every header of the
# repository they include, so each installed header compiles on its own.
function(core_public_headers out)
  set(layers Engine Scripts Plugins Res)  # the framework is Scripts/, Plugins/ and Res/
  get_target_property(framework_links framework LINK_LIBRARIES)
  foreach(lib IN LISTS framework_links)
    if(lib MATCHES "^platform_(.+)$" AND TARGET ${lib})
      get_target_property(dir ${lib} SOURCE_DIR)
      file(RELATIVE_PATH dir ${PROJECT_SOURCE_DIR} ${dir})
      list(APPEND layers ${dir})
    endif()
  endforeach()
  set(pending)
  foreach(layer IN LISTS layers)
    file(GLOB_RECURSE found RELATIVE ${PROJECT_SOURCE_DIR} CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${layer}/*.h)
    foreach(header IN LISTS found)
      if(header MATCHES "/Detail/" OR header IN_LIST CORE_INTERNAL_HEADERS)
        continue()
      endif()
      list(APPEND pending ${header})
    endforeach()
  endforeach()
  set(headers)
  while(pending)
    list(POP_FRONT pending header)
    if(header IN_LIST headers)
      continue()
    endif()
    list(APPEND headers ${header})
    file(STRINGS ${PROJECT_SOURCE_DIR}/${header} includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"[^\"]+\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+\"([^\"]+)\".*$" "\\1" included "${line}")
      if(EXISTS ${PROJECT_SOURCE_DIR}/${included} AND NOT included IN_LIST headers)
        list(APPEND pending ${included})
      endif()
    endforeach()
  endwhile()
  list(SORT headers)
  set(${out} ${headers} PARENT_SCOPE)
endfunction()

core_public_headers(CORE_PUBLIC_HEADERS)
foreach(header IN LISTS CORE_PUBLIC_HEADERS)
  get_filename_component(dir ${header} DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/${header} DESTINATION ${CORE_INSTALL_INCLUDEDIR}/${dir} COMPONENT Development)
endforeach()

# The shared libraries: the engine, the framework and the platform layers
# the framework links that are shared libraries of their own (the static
# ones are inside libframework.so). Each gets an imported target in the
# package; the framework's links them.
set(CORE_SHARED_LAYERS)
get_target_property(framework_links framework LINK_LIBRARIES)
foreach(lib IN LISTS framework_links)
  if(lib MATCHES "^platform_" AND TARGET ${lib})
    get_target_property(type ${lib} TYPE)
    if(type STREQUAL "SHARED_LIBRARY")
      list(APPEND CORE_SHARED_LAYERS ${lib})
    endif()
  endif()
endforeach()
set(CORE_IMPORTED_LAYERS "")
set(CORE_SYSTEM_INCLUDE_DIRS)
foreach(lib IN LISTS CORE_SHARED_LAYERS)
  # Include folders of the system a layer's headers need (the JDK's for
  # jni.h); the repository's own roots are replaced by the installed one.
  get_target_property(dirs ${lib} INTERFACE_INCLUDE_DIRECTORIES)
  set(system_dirs)
  foreach(dir IN LISTS dirs)
    string(FIND "${dir}" "${PROJECT_SOURCE_DIR}" in_source)
    string(FIND "${dir}" "${PROJECT_BINARY_DIR}" in_build)
    if(dir AND NOT dir MATCHES "\\$<" AND NOT in_source EQUAL 0 AND NOT in_build EQUAL 0)
      list(APPEND system_dirs ${dir})
    endif()
  endforeach()
  list(APPEND CORE_SYSTEM_INCLUDE_DIRS ${system_dirs})
  string(APPEND CORE_IMPORTED_LAYERS
    "  add_library(GameClientCore::${lib} SHARED IMPORTED)\n"
    "  set_target_properties(GameClientCore::${lib} PROPERTIES\n"
    "    IMPORTED_LOCATION \"\${_core_prefix}/${CMAKE_INSTALL_LIBDIR}/${CMAKE_SHARED_LIBRARY_PREFIX}${lib}${CMAKE_SHARED_LIBRARY_SUFFIX}\"\n"
    "    INTERFACE_INCLUDE_DIRECTORIES \"${system_dirs}\"\n"
    "    INTERFACE_LINK_LIBRARIES GameClientCore::engine)\n"
    "  list(APPEND _core_framework_links GameClientCore::${lib})\n")
endforeach()
# For tools/test-install, which compiles every installed header alone.
list(REMOVE_DUPLICATES CORE_SYSTEM_INCLUDE_DIRS)
list(JOIN CORE_SYSTEM_INCLUDE_DIRS "\n" system_dirs_text)
file(WRITE ${PROJECT_BINARY_DIR}/package/system-include-dirs.txt "${system_dirs_text}\n")

# Installed programs and libraries find the installed libraries beside them.
set_target_properties(packtool launcher contentserver PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
set_target_properties(engine framework ${CORE_SHARED_LAYERS} PROPERTIES INSTALL_RPATH "$ORIGIN")
install(TARGETS engine framework ${CORE_SHARED_LAYERS} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS packtool launcher contentserver RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The Java bridge's own classes, which the installed library puts on the
# class path of a VM it starts.
if(TARGET platform_java)
  get_property(java_classes GLOBAL PROPERTY CORE_JAVA_ENGINE_CLASSES)
  get_property(java_install_classes GLOBAL PROPERTY CORE_JAVA_INSTALL_CLASSES)
  install(DIRECTORY ${java_classes}/ DESTINATION ${java_install_classes})
endif()

# What a team starts from: the launcher's resources, the formats, and the
# toolchain file with the core's compiler.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/cmake/LauncherTemplate/ DESTINATION ${CORE_INSTALL_DATADIR}/launcher)
foreach(doc IN ITEMS Engine/Assets/DOCUMENTS.md Platform/Packages/FORMAT.md Platform/Skeleton/FORMAT.md
                     Platform/CodeRuntime/FORMAT.md)
  get_filename_component(dir ${doc} DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/${doc} DESTINATION ${CORE_INSTALL_DATADIR}/formats/${dir})
endforeach()
file(WRITE ${PROJECT_BINARY_DIR}/package/toolchain.cmake
  "# The compiler GameClientCore ${PROJECT_VERSION} was built with; code modules must be built by it:\n"
  "#   cmake --toolchain <this file> -S . -B build\n"
  "set(CMAKE_CXX_COMPILER \"${CMAKE_CXX_COMPILER}\")\n")
install(FILES ${PROJECT_BINARY_DIR}/package/toolchain.cmake DESTINATION ${CORE_INSTALL_DATADIR})

# The package. The core's compiler is recorded so that a game project built
# by another compiler fails when it is configured, not only when the launcher
# refuses its module.
string(REGEX MATCH "^[0-9]+" CORE_COMPILER_MAJOR "${CMAKE_CXX_COMPILER_VERSION}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/GameClientCoreConfig.cmake.in
  ${PROJECT_BINARY_DIR}/package/GameClientCoreConfig.cmake @ONLY)
# A module is refused by a core of another version, so only the same
# version is compatible.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/GameClientCoreConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY ExactVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/package/GameClientCoreConfig.cmake
  ${PROJECT_BINARY_DIR}/package/GameClientCoreConfigVersion.cmake
  ${PROJECT_SOURCE_DIR}/Platform/CodeRuntime/CodeModule.cmake
  DESTINATION ${CORE_INSTALL_CMAKEDIR})
