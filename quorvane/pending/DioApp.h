// Digital I/O front end (stand-in until the ticket front ends land).
#pragma once

class CDioApp {
public:
    virtual ~CDioApp();
    bool Init(int iFlag);
    bool CheckOk() const { return m_bInitOk; }
    void Close();

private:
    bool m_bInitOk = false;
};

extern CDioApp g_DioApp;
