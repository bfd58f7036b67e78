/*
 * Defines the one save processor implementation, which only holds its log and database pointers,
 * and registers it by name.
 */
#include "SleDataSaveProcessor.h"

CSleDataSaveProcessor* pstSleDataSaveProcessor = nullptr;

CSleDataSaveProcessor::~CSleDataSaveProcessor() = default;
CSleDataSaveProcessorVev::CSleDataSaveProcessorVev(CLogOper* pLog, PubSleDb* pDb) : m_pLogOper(pLog), m_pSleDb(pDb) {}

QV_REGISTER_CLASS(CSleDataSaveProcessorFactory, CSleDataSaveProcessorVev, "CSleDataSaveProcessorVev");
