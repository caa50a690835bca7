#pragma once
// The UI Automation client interfaces the Windows desktop calls, declared by
// us: mingw-w64's uiautomationclient.h has none of them and <uiautomation.h>
// does not compile as C++. What mingw-w64 does declare is taken from it: the
// id types (uiautomationcore.h) and the pattern and property ids (the
// UIA_*PatternId and UIA_*PropertyId macros of uiautomationclient.h). Each
// interface lists its vtable slots in their documented order, from
// IUnknown's three on; uncalled slots keep their place with their documented
// signature, and slots after the last one called are left out.
// uia_slot_probe.cpp checks every called slot's number at build time.

#include <objbase.h>
#include <oleauto.h>
#include <uiautomationclient.h>
#include <uiautomationcore.h>
#include <unknwn.h>
#include <windows.h>

namespace talvex::platform::uia {

using ::CONTROLTYPEID;
using ::PATTERNID;
using ::PROPERTYID;
using ::TEXTATTRIBUTEID;
using UIA_HWND = void*;

enum TreeScope : int {
  TreeScope_None = 0,
  TreeScope_Element = 1,
  TreeScope_Children = 2,
  TreeScope_Descendants = 4,
  TreeScope_Parent = 8,
  TreeScope_Ancestors = 16,
  TreeScope_Subtree = 7,
};
enum AutomationElementMode : int { AutomationElementMode_None = 0, AutomationElementMode_Full = 1 };
enum PropertyConditionFlags : int { PropertyConditionFlags_None = 0 };
enum OrientationType : int { OrientationType_None = 0 };
enum TextPatternRangeEndpoint : int { TextPatternRangeEndpoint_Start = 0, TextPatternRangeEndpoint_End = 1 };
enum TextUnit : int { TextUnit_Character = 0 };

// {ff48dba4-60ef-4201-aa87-54103eef594e}
inline constexpr CLSID CLSID_CUIAutomation = {0xff48dba4, 0x60ef, 0x4201, {0xaa, 0x87, 0x54, 0x10, 0x3e, 0xef, 0x59, 0x4e}};
// {e22ad333-b25f-460c-83d0-0581107395c9}, Windows 8 and later
inline constexpr CLSID CLSID_CUIAutomation8 = {0xe22ad333, 0xb25f, 0x460c, {0x83, 0xd0, 0x05, 0x81, 0x10, 0x73, 0x95, 0xc9}};

// {30cbe57d-d9d0-452a-ab13-7ac5ac4825ee}
inline constexpr IID IID_IUIAutomation = {0x30cbe57d, 0xd9d0, 0x452a, {0xab, 0x13, 0x7a, 0xc5, 0xac, 0x48, 0x25, 0xee}};
// {d22108aa-8ac5-49a5-837b-37bbb3d7591e}
inline constexpr IID IID_IUIAutomationElement = {0xd22108aa, 0x8ac5, 0x49a5, {0x83, 0x7b, 0x37, 0xbb, 0xb3, 0xd7, 0x59, 0x1e}};
// {14314595-b4bc-4055-95f2-58f2e42c9855}
inline constexpr IID IID_IUIAutomationElementArray = {0x14314595, 0xb4bc, 0x4055, {0x95, 0xf2, 0x58, 0xf2, 0xe4, 0x2c, 0x98, 0x55}};
// {4042c624-389c-4afc-a630-9df854a541fc}
inline constexpr IID IID_IUIAutomationTreeWalker = {0x4042c624, 0x389c, 0x4afc, {0xa6, 0x30, 0x9d, 0xf8, 0x54, 0xa5, 0x41, 0xfc}};
// {b32a92b5-bc25-4078-9c08-d7ee95c48e03}
inline constexpr IID IID_IUIAutomationCacheRequest = {0xb32a92b5, 0xbc25, 0x4078, {0x9c, 0x08, 0xd7, 0xee, 0x95, 0xc4, 0x8e, 0x03}};
// {352ffba8-0973-437c-a61f-f64cafd81df9}
inline constexpr IID IID_IUIAutomationCondition = {0x352ffba8, 0x0973, 0x437c, {0xa6, 0x1f, 0xf6, 0x4c, 0xaf, 0xd8, 0x1d, 0xf9}};
// {a94cd8b1-0844-4cd6-9d2d-640537ab39e9}
inline constexpr IID IID_IUIAutomationValuePattern = {0xa94cd8b1, 0x0844, 0x4cd6, {0x9d, 0x2d, 0x64, 0x05, 0x37, 0xab, 0x39, 0xe9}};
// {32eba289-3583-42c9-9c59-3b6d9a1e9b6a}
inline constexpr IID IID_IUIAutomationTextPattern = {0x32eba289, 0x3583, 0x42c9, {0x9c, 0x59, 0x3b, 0x6d, 0x9a, 0x1e, 0x9b, 0x6a}};
// {ce4ae76a-e717-4c98-81ea-47371d028eb6}
inline constexpr IID IID_IUIAutomationTextRangeArray = {0xce4ae76a, 0xe717, 0x4c98, {0x81, 0xea, 0x47, 0x37, 0x1d, 0x02, 0x8e, 0xb6}};
// {a543cc6a-f4ae-494b-8239-c814481187a8}
inline constexpr IID IID_IUIAutomationTextRange = {0xa543cc6a, 0xf4ae, 0x494b, {0x82, 0x39, 0xc8, 0x14, 0x48, 0x11, 0x87, 0xa8}};

struct IUIAutomationElement;
struct IUIAutomationElementArray;
struct IUIAutomationTreeWalker;
struct IUIAutomationCacheRequest;
struct IUIAutomationTextRange;
struct IUIAutomationTextRangeArray;

// Opaque: only passed back to the automation object that made it.
struct IUIAutomationCondition : IUnknown {};

struct IUIAutomation : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE CompareElements(IUIAutomationElement*, IUIAutomationElement*, BOOL*) = 0;  // 3
  virtual HRESULT STDMETHODCALLTYPE CompareRuntimeIds(SAFEARRAY*, SAFEARRAY*, BOOL*) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetRootElement(IUIAutomationElement**) = 0;  // 5
  virtual HRESULT STDMETHODCALLTYPE ElementFromHandle(UIA_HWND, IUIAutomationElement**) = 0;
  virtual HRESULT STDMETHODCALLTYPE ElementFromPoint(POINT, IUIAutomationElement**) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFocusedElement(IUIAutomationElement**) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetRootElementBuildCache(IUIAutomationCacheRequest*, IUIAutomationElement**) = 0;
  virtual HRESULT STDMETHODCALLTYPE ElementFromHandleBuildCache(UIA_HWND, IUIAutomationCacheRequest*, IUIAutomationElement**) = 0;  // 10
  virtual HRESULT STDMETHODCALLTYPE ElementFromPointBuildCache(POINT, IUIAutomationCacheRequest*, IUIAutomationElement**) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFocusedElementBuildCache(IUIAutomationCacheRequest*, IUIAutomationElement**) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateTreeWalker(IUIAutomationCondition*, IUIAutomationTreeWalker**) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ControlViewWalker(IUIAutomationTreeWalker**) = 0;  // 14
  virtual HRESULT STDMETHODCALLTYPE get_ContentViewWalker(IUIAutomationTreeWalker**) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_RawViewWalker(IUIAutomationTreeWalker**) = 0;  // 16
  virtual HRESULT STDMETHODCALLTYPE get_RawViewCondition(IUIAutomationCondition**) = 0;  // 17
  virtual HRESULT STDMETHODCALLTYPE get_ControlViewCondition(IUIAutomationCondition**) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ContentViewCondition(IUIAutomationCondition**) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateCacheRequest(IUIAutomationCacheRequest**) = 0;  // 20
};

struct IUIAutomationElement : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetFocus() = 0;  // 3
  virtual HRESULT STDMETHODCALLTYPE GetRuntimeId(SAFEARRAY**) = 0;
  virtual HRESULT STDMETHODCALLTYPE FindFirst(TreeScope, IUIAutomationCondition*, IUIAutomationElement**) = 0;
  virtual HRESULT STDMETHODCALLTYPE FindAll(TreeScope, IUIAutomationCondition*, IUIAutomationElementArray**) = 0;
  virtual HRESULT STDMETHODCALLTYPE FindFirstBuildCache(TreeScope, IUIAutomationCondition*, IUIAutomationCacheRequest*, IUIAutomationElement**) = 0;
  virtual HRESULT STDMETHODCALLTYPE FindAllBuildCache(TreeScope, IUIAutomationCondition*, IUIAutomationCacheRequest*, IUIAutomationElementArray**) = 0;
  virtual HRESULT STDMETHODCALLTYPE BuildUpdatedCache(IUIAutomationCacheRequest*, IUIAutomationElement**) = 0;  // 9
  virtual HRESULT STDMETHODCALLTYPE GetCurrentPropertyValue(PROPERTYID, VARIANT*) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCurrentPropertyValueEx(PROPERTYID, BOOL, VARIANT*) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCachedPropertyValue(PROPERTYID, VARIANT*) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCachedPropertyValueEx(PROPERTYID, BOOL, VARIANT*) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCurrentPatternAs(PATTERNID, REFIID, void**) = 0;  // 14
  virtual HRESULT STDMETHODCALLTYPE GetCachedPatternAs(PATTERNID, REFIID, void**) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCurrentPattern(PATTERNID, IUnknown**) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCachedPattern(PATTERNID, IUnknown**) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCachedParent(IUIAutomationElement**) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCachedChildren(IUIAutomationElementArray**) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CurrentProcessId(int*) = 0;  // 20
  virtual HRESULT STDMETHODCALLTYPE get_CurrentControlType(CONTROLTYPEID*) = 0;  // 21
  virtual HRESULT STDMETHODCALLTYPE get_CurrentLocalizedControlType(BSTR*) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CurrentName(BSTR*) = 0;  // 23
  virtual HRESULT STDMETHODCALLTYPE get_CurrentAcceleratorKey(BSTR*) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CurrentAccessKey(BSTR*) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CurrentHasKeyboardFocus(BOOL*) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CurrentIsKeyboardFocusable(BOOL*) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CurrentIsEnabled(BOOL*) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CurrentAutomationId(BSTR*) = 0;  // 29
  virtual HRESULT STDMETHODCALLTYPE get_CurrentClassName(BSTR*) = 0;  // 30
  virtual HRESULT STDMETHODCALLTYPE get_CurrentHelpText(BSTR*) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CurrentCulture(int*) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CurrentIsControlElement(BOOL*) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CurrentIsContentElement(BOOL*) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CurrentIsPassword(BOOL*) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CurrentNativeWindowHandle(UIA_HWND*) = 0;  // 36
  virtual HRESULT STDMETHODCALLTYPE get_CurrentItemType(BSTR*) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CurrentIsOffscreen(BOOL*) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CurrentOrientation(OrientationType*) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CurrentFrameworkId(BSTR*) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CurrentIsRequiredForForm(BOOL*) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CurrentItemStatus(BSTR*) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CurrentBoundingRectangle(RECT*) = 0;  // 43
  virtual HRESULT STDMETHODCALLTYPE get_CurrentLabeledBy(IUIAutomationElement**) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CurrentAriaRole(BSTR*) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CurrentAriaProperties(BSTR*) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CurrentIsDataValidForForm(BOOL*) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CurrentControllerFor(IUIAutomationElementArray**) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CurrentDescribedBy(IUIAutomationElementArray**) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CurrentFlowsTo(IUIAutomationElementArray**) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CurrentProviderDescription(BSTR*) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CachedProcessId(int*) = 0;  // 52
  virtual HRESULT STDMETHODCALLTYPE get_CachedControlType(CONTROLTYPEID*) = 0;  // 53
  virtual HRESULT STDMETHODCALLTYPE get_CachedLocalizedControlType(BSTR*) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CachedName(BSTR*) = 0;  // 55
  virtual HRESULT STDMETHODCALLTYPE get_CachedAcceleratorKey(BSTR*) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CachedAccessKey(BSTR*) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CachedHasKeyboardFocus(BOOL*) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CachedIsKeyboardFocusable(BOOL*) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CachedIsEnabled(BOOL*) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CachedAutomationId(BSTR*) = 0;  // 61
  virtual HRESULT STDMETHODCALLTYPE get_CachedClassName(BSTR*) = 0;  // 62
  virtual HRESULT STDMETHODCALLTYPE get_CachedHelpText(BSTR*) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CachedCulture(int*) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CachedIsControlElement(BOOL*) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CachedIsContentElement(BOOL*) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CachedIsPassword(BOOL*) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CachedNativeWindowHandle(UIA_HWND*) = 0;  // 68
  virtual HRESULT STDMETHODCALLTYPE get_CachedItemType(BSTR*) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CachedIsOffscreen(BOOL*) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CachedOrientation(OrientationType*) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CachedFrameworkId(BSTR*) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CachedIsRequiredForForm(BOOL*) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CachedItemStatus(BSTR*) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CachedBoundingRectangle(RECT*) = 0;  // 75
};

struct IUIAutomationElementArray : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Length(int*) = 0;  // 3
  virtual HRESULT STDMETHODCALLTYPE GetElement(int, IUIAutomationElement**) = 0;  // 4
};

struct IUIAutomationTreeWalker : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetParentElement(IUIAutomationElement*, IUIAutomationElement**) = 0;  // 3
  virtual HRESULT STDMETHODCALLTYPE GetFirstChildElement(IUIAutomationElement*, IUIAutomationElement**) = 0;  // 4
  virtual HRESULT STDMETHODCALLTYPE GetLastChildElement(IUIAutomationElement*, IUIAutomationElement**) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetNextSiblingElement(IUIAutomationElement*, IUIAutomationElement**) = 0;  // 6
  virtual HRESULT STDMETHODCALLTYPE GetPreviousSiblingElement(IUIAutomationElement*, IUIAutomationElement**) = 0;
  virtual HRESULT STDMETHODCALLTYPE NormalizeElement(IUIAutomationElement*, IUIAutomationElement**) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetParentElementBuildCache(IUIAutomationElement*, IUIAutomationCacheRequest*, IUIAutomationElement**) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFirstChildElementBuildCache(IUIAutomationElement*, IUIAutomationCacheRequest*, IUIAutomationElement**) = 0;  // 10
  virtual HRESULT STDMETHODCALLTYPE GetLastChildElementBuildCache(IUIAutomationElement*, IUIAutomationCacheRequest*, IUIAutomationElement**) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetNextSiblingElementBuildCache(IUIAutomationElement*, IUIAutomationCacheRequest*, IUIAutomationElement**) = 0;  // 12
};

struct IUIAutomationCacheRequest : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE AddProperty(PROPERTYID) = 0;  // 3
  virtual HRESULT STDMETHODCALLTYPE AddPattern(PATTERNID) = 0;
  virtual HRESULT STDMETHODCALLTYPE Clone(IUIAutomationCacheRequest**) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_TreeScope(TreeScope*) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_TreeScope(TreeScope) = 0;  // 7
  virtual HRESULT STDMETHODCALLTYPE get_TreeFilter(IUIAutomationCondition**) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_TreeFilter(IUIAutomationCondition*) = 0;  // 9
  virtual HRESULT STDMETHODCALLTYPE get_AutomationElementMode(AutomationElementMode*) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AutomationElementMode(AutomationElementMode) = 0;  // 11
};

struct IUIAutomationValuePattern : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetValue(BSTR) = 0;  // 3
  virtual HRESULT STDMETHODCALLTYPE get_CurrentValue(BSTR*) = 0;  // 4
};

struct IUIAutomationTextPattern : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE RangeFromPoint(POINT, IUIAutomationTextRange**) = 0;  // 3
  virtual HRESULT STDMETHODCALLTYPE RangeFromChild(IUIAutomationElement*, IUIAutomationTextRange**) = 0;  // 4
  virtual HRESULT STDMETHODCALLTYPE GetSelection(IUIAutomationTextRangeArray**) = 0;  // 5
};

struct IUIAutomationTextRangeArray : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Length(int*) = 0;  // 3
  virtual HRESULT STDMETHODCALLTYPE GetElement(int, IUIAutomationTextRange**) = 0;  // 4
};

struct IUIAutomationTextRange : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Clone(IUIAutomationTextRange**) = 0;  // 3
  virtual HRESULT STDMETHODCALLTYPE Compare(IUIAutomationTextRange*, BOOL*) = 0;
  virtual HRESULT STDMETHODCALLTYPE CompareEndpoints(TextPatternRangeEndpoint, IUIAutomationTextRange*, TextPatternRangeEndpoint, int*) = 0;
  virtual HRESULT STDMETHODCALLTYPE ExpandToEnclosingUnit(TextUnit) = 0;
  virtual HRESULT STDMETHODCALLTYPE FindAttribute(TEXTATTRIBUTEID, VARIANT, BOOL, IUIAutomationTextRange**) = 0;
  virtual HRESULT STDMETHODCALLTYPE FindText(BSTR, BOOL, BOOL, IUIAutomationTextRange**) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetAttributeValue(TEXTATTRIBUTEID, VARIANT*) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetBoundingRectangles(SAFEARRAY**) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetEnclosingElement(IUIAutomationElement**) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetText(int, BSTR*) = 0;  // 12
};

}  // namespace talvex::platform::uia
