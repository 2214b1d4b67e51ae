# SPDX-License-Identifier: GPL-3.0-or-later
# Install rules, the man page and the Debian package.
#   cmake --install BUILD [--prefix DIR]   bin/pxn, share/man/man1/pxn.1 and
#                                          share/doc/pxn/copyright
#                                          (pxn-consensus, pxn-parallel: see
#                                          tools/consensus/, tools/parallel/)
#   cpack -G DEB --config BUILD/CPackConfig.cmake   pxn_VERSION_ARCH.deb
include(GNUInstallDirs)

# The man page takes its version and date from project() and PXN_RELEASE_DATE,
# as the banner does: "(30th December 2026)" becomes "30th December 2026".
string(REGEX REPLACE "^\\((.*)\\)$" "\\1" PXN_MAN_DATE "${PXN_RELEASE_DATE}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/../man/pxn.1.in ${CMAKE_BINARY_DIR}/pxn.1 @ONLY)

install(TARGETS pxn RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_BINARY_DIR}/pxn.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# Debian wants the licence of a package in /usr/share/doc/PACKAGE/copyright.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME pxn)
set(CPACK_PACKAGE_VENDOR "Quarnel")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "most parsimonious trees of a DNA alignment by simulated annealing")
set(CPACK_PACKAGE_DESCRIPTION "pxn reads an alignment of DNA sequences in PHYLIP format and\n\
searches for every shortest unrooted tree under Fitch parsimony by simulated\n\
annealing, optionally over bootstrap replicates. It writes the trees in\n\
Newick form. pxn-consensus makes strict and majority-rule consensus trees,\n\
with support, from them. pxn-parallel runs many bootstrap replicates or\n\
searches at once, on every core or on many machines, through GNU parallel.")
set(PXN_PACKAGE_CONTACT "pxn maintainers <pxn@invalid>" CACHE STRING
    "Maintainer field of the Debian package")
set(CPACK_PACKAGE_CONTACT "${PXN_PACKAGE_CONTACT}")
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Only pxn-parallel needs them: GNU parallel here, rsync to reach other machines.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "parallel, rsync")
# dpkg-shlibdeps (package dpkg-dev) gives exact versions; without it, name the
# libraries a g++ build links.
find_program(PXN_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(PXN_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6")
endif()
# Debian keeps man pages compressed: gzip it in the staging tree, after the
# install step and before the archive is made.
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/pxn_gzip_man.cmake @ONLY CONTENT [[
find_program(gzip_program gzip REQUIRED)
file(GLOB_RECURSE pages "${CPACK_TEMPORARY_DIRECTORY}/*.1")
list(FILTER pages INCLUDE REGEX "/man/man1/[^/]+\\.1$")
foreach(page IN LISTS pages)
  # -n keeps the file's name and time out of the gzip header, as Debian asks.
  execute_process(COMMAND ${gzip_program} -9nf ${page} COMMAND_ERROR_IS_FATAL ANY)
endforeach()
]])
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_BINARY_DIR}/pxn_gzip_man.cmake)
include(CPack)
