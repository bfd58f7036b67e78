# Tests of the QR scanner front ends. The driver registers itself by class name, so its library is
# linked whole.
quorvane_test(NAME qrcode_app_test SOURCES QRCodeApp_test.cpp DEPS qv_ticket qv_core qv_qrcode qv_qrcode_sim)
quorvane_link_whole(qrcode_app_test qv_qrcode)
