/*
 * Implements the null scanner: each operation does nothing and returns 0, or true for
 * WaitDeliveryEnd.
 */
#include "QRCodeVur.h"

QV_REGISTER_CLASS(CQRCodeVurFactory, CQRCodeVur, "CQRCodeVur");

CQRCodeVur::CQRCodeVur(CLogOper* pLog) : pst_m_Log(pLog), m_allwaysDisableBeep(false) {}

CQRCodeVur::~CQRCodeVur() {}

int CQRCodeVur::OpenQRCode(char*, int, int, int, char) { return 0; }

int CQRCodeVur::CloseQRCode() { return 0; }
void CQRCodeVur::StopThread() {}

int CQRCodeVur::StartWork() { return 0; }

int CQRCodeVur::StopWork() { return 0; }
bool CQRCodeVur::WaitDeliveryEnd(uint64_t) { return true; }

// Polling goes through the virtual StartWork, so a driver's override serves both.
int CQRCodeVur::Polling() { return StartWork(); }

void CQRCodeVur::CallBackPolling(void*, void (*)(void*, char*)) {}
