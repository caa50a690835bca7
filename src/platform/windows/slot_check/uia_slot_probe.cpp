// The UI Automation slots the Windows desktop calls (see slot_probe.hpp).
#include "platform/windows/slot_check/slot_probe.hpp"
#include "platform/windows/uia_com.hpp"

#define TALVEX_SLOT(N, INTERFACE, METHOD) TALVEX_SLOT_PROBE(talvex::platform::uia, N, INTERFACE, METHOD)

TALVEX_SLOT(5, IUIAutomation, GetRootElement)
TALVEX_SLOT(10, IUIAutomation, ElementFromHandleBuildCache)
TALVEX_SLOT(14, IUIAutomation, get_ControlViewWalker)
TALVEX_SLOT(16, IUIAutomation, get_RawViewWalker)
TALVEX_SLOT(17, IUIAutomation, get_RawViewCondition)
TALVEX_SLOT(18, IUIAutomation, get_ControlViewCondition)
TALVEX_SLOT(20, IUIAutomation, CreateCacheRequest)

TALVEX_SLOT(3, IUIAutomationElement, SetFocus)
TALVEX_SLOT(9, IUIAutomationElement, BuildUpdatedCache)
TALVEX_SLOT(14, IUIAutomationElement, GetCurrentPatternAs)
TALVEX_SLOT(19, IUIAutomationElement, GetCachedChildren)
TALVEX_SLOT(20, IUIAutomationElement, get_CurrentProcessId)
TALVEX_SLOT(21, IUIAutomationElement, get_CurrentControlType)
TALVEX_SLOT(23, IUIAutomationElement, get_CurrentName)
TALVEX_SLOT(29, IUIAutomationElement, get_CurrentAutomationId)
TALVEX_SLOT(30, IUIAutomationElement, get_CurrentClassName)
TALVEX_SLOT(36, IUIAutomationElement, get_CurrentNativeWindowHandle)
TALVEX_SLOT(43, IUIAutomationElement, get_CurrentBoundingRectangle)
TALVEX_SLOT(51, IUIAutomationElement, get_CurrentProviderDescription)
TALVEX_SLOT(53, IUIAutomationElement, get_CachedControlType)
TALVEX_SLOT(55, IUIAutomationElement, get_CachedName)
TALVEX_SLOT(61, IUIAutomationElement, get_CachedAutomationId)
TALVEX_SLOT(62, IUIAutomationElement, get_CachedClassName)
TALVEX_SLOT(68, IUIAutomationElement, get_CachedNativeWindowHandle)
TALVEX_SLOT(75, IUIAutomationElement, get_CachedBoundingRectangle)

TALVEX_SLOT(3, IUIAutomationElementArray, get_Length)
TALVEX_SLOT(4, IUIAutomationElementArray, GetElement)

TALVEX_SLOT(4, IUIAutomationTreeWalker, GetFirstChildElement)
TALVEX_SLOT(6, IUIAutomationTreeWalker, GetNextSiblingElement)
TALVEX_SLOT(10, IUIAutomationTreeWalker, GetFirstChildElementBuildCache)
TALVEX_SLOT(12, IUIAutomationTreeWalker, GetNextSiblingElementBuildCache)

TALVEX_SLOT(3, IUIAutomationCacheRequest, AddProperty)
TALVEX_SLOT(7, IUIAutomationCacheRequest, put_TreeScope)
TALVEX_SLOT(9, IUIAutomationCacheRequest, put_TreeFilter)
TALVEX_SLOT(11, IUIAutomationCacheRequest, put_AutomationElementMode)

TALVEX_SLOT(3, IUIAutomationValuePattern, SetValue)
TALVEX_SLOT(4, IUIAutomationValuePattern, get_CurrentValue)

TALVEX_SLOT(4, IUIAutomationTextPattern, RangeFromChild)
TALVEX_SLOT(5, IUIAutomationTextPattern, GetSelection)

TALVEX_SLOT(3, IUIAutomationTextRangeArray, get_Length)
TALVEX_SLOT(4, IUIAutomationTextRangeArray, GetElement)

TALVEX_SLOT(12, IUIAutomationTextRange, GetText)
