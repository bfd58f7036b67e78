/*
 * Builds and destroys the door board with only the base door unit's behaviour.
 */
#include "DOControlDoor.h"

CDOControlDoor::CDOControlDoor() = default;
CDOControlDoor::~CDOControlDoor() = default;
