# The Debian package, made by CPack's DEB generator (scripts/package.sh).
# Included at the end of the top CMakeLists.txt, when every target is known.

# The CMake target of the Python module; its own install rule puts it under
# lib/python3/dist-packages. When it is built, the package needs Debian's
# interpreter and the module's libraries.
set(PELORIX_PYTHON_MODULE_TARGET pelorix_python)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pelorix)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Pelorix developers")
set(CPACK_PACKAGE_CONTACT "Pelorix developers <pelorix-devel@lists.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_NAME pelorix)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # pelorix_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "garnet-hornblende-plagioclase thermobarometry for petrologists")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Pelorix computes metamorphic equilibrium temperatures and pressures from
microprobe analyses of coexisting hornblende, garnet and plagioclase: a
garnet-hornblende thermometer on a pressure grid, three amphibole-
plagioclase-garnet barometers on a temperature grid, the standard deviations
of every input and result, an optimal average pressure, and the intersection
of the thermometer with the average pressure.

It reads text files of analyses and writes a fixed-layout text report beside
each. This package contains the window program pelorix, which also draws the
results in a pressure-temperature diagram, and the batch command
pelorix-batch, which runs many files and can gather the results in a CSV
table.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(TARGET ${PELORIX_PYTHON_MODULE_TARGET})
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "python3, python3-numpy, python3-pandas")
endif()
# The prerm removes the bytecode Python writes beside the module's files after
# installation; the package itself carries none.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/prerm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Every install component in one package, except the licence's full text:
# /usr/share/doc/pelorix/copyright points at the system's copy of the GPL.
# The component "debian" (copyright, changelog) is installed only here.
get_cmake_property(PELORIX_COMPONENTS COMPONENTS)
list(REMOVE_ITEM PELORIX_COMPONENTS license)
set(CPACK_COMPONENTS_ALL ${PELORIX_COMPONENTS})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)

include(CPack)
