// The manager object: instance, initial settings, setters, copies and destruction.
#include "TestSupport.h"

using testsupport::TestManager;

TEST(ManagerInstance, GetInstanceAnswersOneObject) {
    C_TraceManager& oFirst = C_TraceManager::GetInstance();
    oFirst.SetTraceFilenameFormat("%B_%V");
    EXPECT_EQ(&oFirst, &C_TraceManager::GetInstance());
    EXPECT_EQ("%B_%V", C_TraceManager::GetInstance().GetTraceFilenameFormat());
}
