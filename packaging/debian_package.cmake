# The Debian package: `cpack -G DEB` in the build folder (scripts/build-package.sh configures and runs it).
# Configure with -DCMAKE_INSTALL_PREFIX=/usr so the library lands in the multiarch folder Debian uses.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zentrova)
set(CPACK_PACKAGE_VENDOR "The Zentrova developers")
set(CPACK_PACKAGE_CONTACT "The Zentrova developers <${ZENTROVA_SUPPORT_EMAIL}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "turn calendars into tables")
# One string (not a list), lines kept short for the package's description field.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Zentrova shows the events of iCalendar files and of the desktop calendar as\n"
    "the rows of a table, filtered by calendar, time frame and a few options, and\n"
    "saves them as CSV, an Excel workbook or JSON. The command-line tool\n"
    "zentrova-export runs the same conversion without a window.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Library dependencies come from dpkg-shlibdeps; the application library is our own and ships inside.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The icon folders belong to the hicolor theme; the summary's charts are drawn by Qt Charts, named here too
# so the package says so even where the library lookup misses it. The desktop calendar import needs the
# calendar service running; Wayland sessions need Qt's Wayland platform.
# Links are read through libcurl (OpenSSL flavour), whose certificate checks need the system's authorities;
# both are named even where dpkg-shlibdeps would find the library, so that no build can leave them out.
set(zentrova_network_depends "libcurl4, ca-certificates")
if(ZENTROVA_GUI)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/app)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "hicolor-icon-theme, libqt6charts6, ${zentrova_network_depends}")
    set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "evolution-data-server, qt6-wayland")
else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "${zentrova_network_depends}")
    set(CPACK_DEBIAN_PACKAGE_RECOMMENDS evolution-data-server)
endif()
include(CPack)
