# The installed tool and the Debian package, each checked from the outside:
# one test installs into a temporary prefix and runs what it installed, the
# other builds the package and reads its contents and control fields.
add_test(NAME install_prefix
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/install_test.sh
          ${CMAKE_BINARY_DIR} $<TARGET_FILE:twoply_sample>)
add_test(NAME install_package
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/install_package_test.sh
          ${CMAKE_BINARY_DIR} ${PROJECT_VERSION}
          ${PROJECT_SOURCE_DIR}/man/twoply.1)
# Both install the same build tree and write its install manifest.
set_tests_properties(install_prefix install_package PROPERTIES
  RESOURCE_LOCK twoply_build_tree_install
  TIMEOUT 120)
