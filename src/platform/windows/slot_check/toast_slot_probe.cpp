// Every toast notification slot the toast declares, with its documented
// number (see slot_probe.hpp); IInspectable's own slots come from mingw-w64
// and are checked through one interface that derives from it.
#include "platform/windows/slot_check/slot_probe.hpp"
#include "platform/windows/shell/toast_com.hpp"

#define TALVEX_SLOT(N, INTERFACE, METHOD) TALVEX_SLOT_PROBE(talvex::platform::toast, N, INTERFACE, METHOD)

TALVEX_SLOT(3, IToastNotifier, GetIids)
TALVEX_SLOT(4, IToastNotifier, GetRuntimeClassName)
TALVEX_SLOT(5, IToastNotifier, GetTrustLevel)

TALVEX_SLOT(6, IToastNotificationManagerStatics, CreateToastNotifier)
TALVEX_SLOT(7, IToastNotificationManagerStatics, CreateToastNotifierWithId)
TALVEX_SLOT(8, IToastNotificationManagerStatics, GetTemplateContent)

TALVEX_SLOT(6, IToastNotifier, Show)
TALVEX_SLOT(7, IToastNotifier, Hide)
TALVEX_SLOT(8, IToastNotifier, get_Setting)
TALVEX_SLOT(9, IToastNotifier, AddToSchedule)
TALVEX_SLOT(10, IToastNotifier, RemoveFromSchedule)
TALVEX_SLOT(11, IToastNotifier, GetScheduledToastNotifications)

TALVEX_SLOT(6, IToastNotificationFactory, CreateToastNotification)

TALVEX_SLOT(6, IToastNotification, get_Content)
TALVEX_SLOT(7, IToastNotification, put_ExpirationTime)
TALVEX_SLOT(8, IToastNotification, get_ExpirationTime)
TALVEX_SLOT(9, IToastNotification, add_Dismissed)
TALVEX_SLOT(10, IToastNotification, remove_Dismissed)
TALVEX_SLOT(11, IToastNotification, add_Activated)
TALVEX_SLOT(12, IToastNotification, remove_Activated)
TALVEX_SLOT(13, IToastNotification, add_Failed)
TALVEX_SLOT(14, IToastNotification, remove_Failed)

TALVEX_SLOT(6, IToastActivatedEventArgs, get_Arguments)

TALVEX_SLOT(6, IXmlDocumentIO, LoadXml)
TALVEX_SLOT(7, IXmlDocumentIO, LoadXmlWithSettings)
TALVEX_SLOT(8, IXmlDocumentIO, SaveToFileAsync)

TALVEX_SLOT(3, IToastActivatedHandler, Invoke)
