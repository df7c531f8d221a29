# Installation: public headers, the library, vyrkconvert with its man page and bash
# completion, the plug-in directory, a CMake package and a pkg-config file.

install(TARGETS vyrk EXPORT vyrkTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# Only the public headers: never generated scanners or FlexLexer.h.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/vyrk
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  FILES_MATCHING PATTERN "*.hpp")
install(FILES ${PROJECT_BINARY_DIR}/include/vyrk/version.hpp
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vyrk)

if(TARGET vyrkconvert)
  set_target_properties(vyrkconvert PROPERTIES
    INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
  install(TARGETS vyrkconvert RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/doc/vyrkconvert.1
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${PROJECT_SOURCE_DIR}/tools/completion/vyrkconvert
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions)
endif()

# The default plug-in directory, empty until plug-ins are installed into it. Under
# the configured prefix it follows an install-time --prefix too.
string(FIND "${VYRK_PLUGIN_DIR}" "${CMAKE_INSTALL_PREFIX}/" vyrk_under_prefix)
if(vyrk_under_prefix EQUAL 0)
  file(RELATIVE_PATH vyrk_plugin_dest "${CMAKE_INSTALL_PREFIX}" "${VYRK_PLUGIN_DIR}")
else()
  set(vyrk_plugin_dest "${VYRK_PLUGIN_DIR}")
endif()
install(DIRECTORY DESTINATION ${vyrk_plugin_dest})
# The formats built as plug-ins (VYRK_PLUGIN_FORMATS) go there, found by their names.
if(VYRK_FORMAT_PLUGIN_TARGETS)
  install(TARGETS ${VYRK_FORMAT_PLUGIN_TARGETS} LIBRARY DESTINATION ${vyrk_plugin_dest})
endif()

set(VYRK_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/vyrk)
install(EXPORT vyrkTargets NAMESPACE vyrk:: DESTINATION ${VYRK_CMAKE_DIR})
# The same vyrkConfig.cmake serves the build tree (src/CMakeLists.txt) and the install.
install(FILES ${PROJECT_BINARY_DIR}/vyrkConfig.cmake ${PROJECT_BINARY_DIR}/vyrkConfigVersion.cmake
  DESTINATION ${VYRK_CMAKE_DIR})

if(VYRK_SHARED)
  set(VYRK_PC_LIBS "-lvyrk")
else()
  set(VYRK_PC_LIBS "-Wl,-u,vyrk_link_builtin_formats -lvyrk")
endif()
set(VYRK_PC_LIBS_PRIVATE "-ldl")
# Relative to the .pc file, so that an install under another --prefix still works.
file(RELATIVE_PATH VYRK_PC_TO_PREFIX
  "${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "${CMAKE_INSTALL_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/vyrk.pc.in ${PROJECT_BINARY_DIR}/vyrk.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/vyrk.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
