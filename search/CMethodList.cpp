/*
 * Defines the runtime class records for each typed method list and for the packet and transaction
 * things built on it, three per element type, so that archives can store these objects and create
 * them again.
 */
#include "search/CMethodList.h"

// Name is turned into text for the runtime class name, as in "CMethodListCMM_BYTE", while E is the
// element type.
#define LIST_RECORDS(Name, E)                                                                           \
  SEARCH_IMPLEMENT_TEMPLATE_SERIAL(CMethodList##Name, "CMethodList" #Name, &CSearchMethod::kSerialClass, 1, \
                                   CMethodList<E>)                                                      \
  SEARCH_IMPLEMENT_TEMPLATE_SERIAL(CSearchActionPacketMethodList##Name, "CSearchActionPacketMethodList" #Name, \
                                   &CSearchableThing::kSerialClass, 1, CSearchActionPacketMethodList<E>)  \
  SEARCH_IMPLEMENT_TEMPLATE_SERIAL(CSearchActionTraMethodList##Name, "CSearchActionTraMethodList" #Name,  \
                                   &CSearchableThing::kSerialClass, 1, CSearchActionTraMethodList<E>)

LIST_RECORDS(CMM_BYTE, CMMBYTE)
LIST_RECORDS(CMM_WORD, CMMWORD)
LIST_RECORDS(CMM_DWORD, CMMDWORD)
LIST_RECORDS(CMMArray_BYTE, CMMArrayBYTE)
LIST_RECORDS(CMMArray_WORD, CMMArrayWORD)
LIST_RECORDS(CMMArray_DWORD, CMMArrayDWORD)
