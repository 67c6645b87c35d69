// A whole MIME message: a body with the Date setters.
#pragma once
#include "CMimeBody.h"

class CMimeMessage : public CMimeBody {
public:
    // Sets "Date" from local time; nothing when the time cannot be represented.
    void SetDate(int year, int month, int day, int hour, int minute, int second);
    void SetDate();
};
