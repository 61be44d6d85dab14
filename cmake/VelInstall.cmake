# Installation as a Linux system expects it (GNUInstallDirs), and a Debian
# package of the suite (cpack -G DEB):
#
#   <libdir>/libEvdExport.so.1, libSquadVoice.so.1   the deliverables, with
#                                                    their .so links to build on
#   <libdir>/velmedia/        the suite's own shared layers (one copy per
#                             process: base, fs, gfx, gui, resources) and the
#                             control modules hosts load by path
#   <includedir>/velmedia/    EvdExport.h, SquadVoice.h
#   <libdir>/pkgconfig/       EvdExport.pc, libSquadVoice.pc
#   <bindir>/                 ZoneTuner and the tools
#   <datadir>/velmedia/       the zone list sample
#
# Every shared library of the tree gets the suite's version as its file
# version and the major version as its SONAME. Nothing installed finds its
# libraries through a build folder: the deliverables look in velmedia/ beside
# them, the layers beside themselves, the programs in ../<libdir>/velmedia.

include(GNUInstallDirs)
set(VEL_PRIVATE_LIBDIR ${CMAKE_INSTALL_LIBDIR}/velmedia)
set(VEL_PUBLIC_LIBRARIES EvdExport SquadVoice)
set(VEL_PUBLIC_HEADERS evidence/EvdExport.h talk/SquadVoice.h)
# evdhost is left out: it loads the library from the build tree.
set(VEL_INSTALLED_PROGRAMS ZoneTuner talkserver talkclient velreg velcopydata)
# Libraries hosts load by path, without a version in their name.
set(VEL_PLUGIN_LIBRARIES SquadVoiceCtrl FrameGrabX NiuNiuCapture)

# pkg-config files find the prefix from where they lie, so an installation
# can be moved (or made with --prefix) and still be found.
string(REGEX REPLACE "[^/]+" ".." VEL_PC_TO_PREFIX "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
foreach(pc EvdExport libSquadVoice)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/pkgconfig/${pc}.pc.in ${PROJECT_BINARY_DIR}/pkgconfig/${pc}.pc @ONLY)
endforeach()

function(vel_install_suite)
  _vel_targets_under(${PROJECT_SOURCE_DIR} all)
  file(RELATIVE_PATH bin_to_private /${CMAKE_INSTALL_BINDIR} /${VEL_PRIVATE_LIBDIR})
  foreach(target IN LISTS all)
    get_target_property(type ${target} TYPE)
    get_target_property(dir ${target} SOURCE_DIR)
    if(NOT type MATCHES "^(SHARED|MODULE)_LIBRARY$" OR dir MATCHES "^${PROJECT_SOURCE_DIR}/(tests|bench|fuzz)(/|$)")
      continue()
    endif()
    if(target IN_LIST VEL_PUBLIC_LIBRARIES)
      set_target_properties(${target} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR}
        INSTALL_RPATH "$ORIGIN/velmedia")
      install(TARGETS ${target} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
    elseif(target IN_LIST VEL_PLUGIN_LIBRARIES OR type STREQUAL "MODULE_LIBRARY")
      set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN")
      install(TARGETS ${target} LIBRARY DESTINATION ${VEL_PRIVATE_LIBDIR})
    else()
      set_target_properties(${target} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR}
        INSTALL_RPATH "$ORIGIN")
      install(TARGETS ${target} LIBRARY DESTINATION ${VEL_PRIVATE_LIBDIR} NAMELINK_SKIP)
    endif()
  endforeach()
  foreach(program IN LISTS VEL_INSTALLED_PROGRAMS)
    if(TARGET ${program})
      set_target_properties(${program} PROPERTIES INSTALL_RPATH "$ORIGIN/${bin_to_private}")
      install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    endif()
  endforeach()
  foreach(header IN LISTS VEL_PUBLIC_HEADERS)
    install(FILES ${PROJECT_SOURCE_DIR}/${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/velmedia)
  endforeach()
  install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/EvdExport.pc ${PROJECT_BINARY_DIR}/pkgconfig/libSquadVoice.pc
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
  if(EXISTS ${PROJECT_SOURCE_DIR}/zonetuner/samples)
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/zonetuner/samples/ DESTINATION ${CMAKE_INSTALL_DATADIR}/velmedia/zonetuner)
  endif()
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL vel_install_suite)

# The Debian package: what it needs from Debian at run time, by package name
# (the libraries the suite links, a CJK font for the skin's texts, the
# desktop's open command).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmedia)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "VelMedia client suite: evidence library, push-to-talk library, controls and tools")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "VelMedia suite maintainers <velmedia@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
# tests/install checks that every library the installed files take from the
# system comes from a package listed here.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1, libsqlite3-0, liblog4cxx15, \
libcairo2, libpango-1.0-0, libpangocairo-1.0-0, libpangoft2-1.0-0, libfontconfig1, libgdk-pixbuf-2.0-0, \
libglib2.0-0, libcurl4, libopus0, libspeexdsp1, libasound2, libssl3, libcpp-httplib0.11, libx11-6, \
libxext6, libxcursor1, libjpeg62-turbo, libxxhash0, fonts-wqy-microhei")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
include(CPack)
