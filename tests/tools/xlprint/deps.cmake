# The end-to-end tests run the built host on the built module.
set(QV_TEST_DEPENDS xlprint qvk6r507)
# The example digests are SHA-256, from libcrypto.
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
target_link_libraries(${name} PRIVATE OpenSSL::Crypto)
