// Digital-output door board (stand-in until the board driver lands): a bare door unit, every operation
// succeeds and does nothing.
#pragma once

#include "DoorUnit.h"

class CDOControlDoor : public CDoorUnit {
  public:
    CDOControlDoor();
    ~CDOControlDoor() override;
};
