# QR key files and cipher routines. The key fixtures in testdata/ are made by testdata/make_keys.sh.
quorvane_test(NAME cloud_crypto_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/QRSjtCrypto_test.cpp DEPS qv_cloud)
quorvane_fuzz(NAME qrsjt_der_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/QRSjtDer_fuzz.cpp DEPS qv_cloud
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/QRSjtDer_fuzz_corpus)
quorvane_fuzz(NAME qrsjt_key_file_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/QRSjtKeyFile_fuzz.cpp DEPS qv_cloud
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/QRSjtKeyFile_fuzz_corpus)
quorvane_fuzz(NAME qrsjt_base64_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/QRSjtBase64_fuzz.cpp DEPS qv_cloud
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/QRSjtBase64_fuzz_corpus)
