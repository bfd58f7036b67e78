#include "PubXml.h"

CPubXml::CPubXml() : m_szFileName{}, m_xmlDocPtr(nullptr), m_xpathContextPtr(nullptr), m_xpathPtr(nullptr), m_BrotherNoteNum(0) {}
CPubXml::~CPubXml() {}
bool CPubXml::LoadXmlFile(const char*, const char*) { return false; }
bool CPubXml::GetNodeSetByPath(const char*) { return false; }
xmlXPathObjectPtr CPubXml::GetNodeSet(const char*) { return nullptr; }
int CPubXml::GetBrotherNoteNum() { return 0; }
bool CPubXml::GetValue(char*, size_t) { return false; }
bool CPubXml::GetAttrbute(int, const char*, char*, size_t) { return false; }
bool CPubXml::GetAttrbute(const char*, char*, size_t) { return false; }
bool CPubXml::GetAttrbute(const char*, int*) { return false; }
bool CPubXml::GetAttribute(xmlNodePtr, const char*, char*, size_t) { return false; }
bool CPubXml::SetAttrbute(xmlNodePtr, const char*, const char*) { return false; }
xmlNodePtr CPubXml::CreateNodeAppend(const char*, xmlNodePtr) { return nullptr; }
bool CPubXml::RemoveNode(xmlNodePtr) { return true; }
int CPubXml::RemoveAllChildren(xmlNodePtr) { return 0; }
bool CPubXml::SaveXmlFile() { return false; }
void CPubXml::FreeXmlPathContext() {}
