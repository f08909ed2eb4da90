// The name tables of the peKudo parameter records and the records as last
// read from a sensor.
#include "pekudo/pekudo_records.h"

#define PEKUDO_NAME_ENTRY(R, member, comment, ...) {#member, comment},
#define PEKUDO_DEFINE_NAME_TABLE(Type, slot, lastRead, dirty, nameTable, title, ...) \
    const tsNameComment nameTable[kaveno::pekudo::RecordSpec<Type>::kMembers] = {    \
        PEKUDO_FIELDS_##Type(PEKUDO_NAME_ENTRY, Type)};
PEKUDO_RECORDS(PEKUDO_DEFINE_NAME_TABLE)
#undef PEKUDO_DEFINE_NAME_TABLE
#undef PEKUDO_NAME_ENTRY

extern "C" {
KAVENO_API sSonarParms gsSonarParms2;
KAVENO_API sWalkAwayParms gsWalkAwayParms2;
KAVENO_API sWalkUpParms gsWalkUpParms2;
KAVENO_API sIdleParms gsIdleParms2;
}
