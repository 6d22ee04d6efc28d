# Read by cpack (CPACK_PROJECT_CONFIG_FILE). A .deb installs into /usr, and
# the build must have been configured for that prefix: the multiarch library
# folder and the Python folder (/usr/lib/python3/dist-packages) are chosen
# when configuring.
if(CPACK_GENERATOR STREQUAL "DEB" AND NOT CPACK_VELTPLG_CONFIGURED_PREFIX MATCHES "^/usr/?$")
  message(FATAL_ERROR "This build is configured for ${CPACK_VELTPLG_CONFIGURED_PREFIX}: "
    "configure the .deb's build with -DCMAKE_INSTALL_PREFIX=/usr")
endif()
