# QR key files and cipher routines. The key fixtures in testdata/ are made by testdata/make_keys.sh.
quorvane_test(NAME cloud_crypto_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/QRSjtCrypto_test.cpp DEPS qv_cloud)
