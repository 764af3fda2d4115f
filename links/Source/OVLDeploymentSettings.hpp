#pragma once
// Deployment identifiers and addresses. Each is a build setting (a compile definition of the
// same name); the values below are the defaults.

#ifndef OVL_ORVANTA_BUNDLE_ID
#define OVL_ORVANTA_BUNDLE_ID "com.orvanta.orvanta"
#endif

#ifndef OVL_ORVANTA_APP_GROUP_IDENTIFIER
#define OVL_ORVANTA_APP_GROUP_IDENTIFIER "group.com.orvanta.orvanta"
#endif

#ifndef OVL_PASTEBOARD_LINK_ITEM_IDENTIFIER
#define OVL_PASTEBOARD_LINK_ITEM_IDENTIFIER "com.orvanta.links.pasteboard-link"
#endif

#ifndef OVL_APP_STORE_URL_STRING
#define OVL_APP_STORE_URL_STRING "itms-apps://apps.store.example"
#endif

#ifndef OVL_ORVANTA_APP_STORE_ID
#define OVL_ORVANTA_APP_STORE_ID "1187654321"
#endif

#ifndef OVL_BRIVEL_APP_STORE_ID
#define OVL_BRIVEL_APP_STORE_ID "1023456789"
#endif

#ifndef OVL_TAMSEL_APP_STORE_ID
#define OVL_TAMSEL_APP_STORE_ID "1134567890"
#endif

#ifndef OVL_QUOREL_APP_STORE_ID
#define OVL_QUOREL_APP_STORE_ID "1298765432"
#endif

#ifndef OVL_VERSION_NUMBER
#define OVL_VERSION_NUMBER 1.0
#endif

#ifndef OVL_VERSION_STRING
#define OVL_VERSION_STRING "1.0"
#endif
