// RTC9701: a real-time clock with seven BCD time registers that advance once
// per emulated second, and a 512-byte EEPROM, both reached over one serial
// interface (data in, clock, reset/chip-select, data out). Emulation thread
// only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct sched_timer;
struct state_buffer;
struct state_reader;

// Serial protocol states.
enum : uint8_t {
    RTC_CMD = 0,             // collecting the 4 command bits
    RTC_REG_READ = 1,        // 4 address bits, 8 data bits out
    RTC_REG_WRITE = 2,       // 4 address bits, 8 data bits in
    RTC_EEPROM_READ = 3,     // 12 address bits, 16 data bits out
    RTC_EEPROM_WRITE = 4,    // 12 address bits, 16 data bits in
    RTC_IDLE_CLOCKS = 5,     // 12 clocks ignored
};

constexpr size_t RTC_EEPROM_SIZE = 512;

// Days per month in BCD, January to December.
extern const uint8_t RTC_DAYS_PER_MONTH[12];

struct rtc9701_clock {
    int32_t data_in = 0;       // latched data-in pin (0 or 1)
    int32_t reset_line = 0;    // non-zero holds the serial logic in reset
    int32_t reserved = 0;      // always 0; kept in the saved state
    uint8_t cmd_state = RTC_CMD;
    int32_t bit_count = 0;     // clocks counted in the current phase
    int32_t command = 0;       // command shift register
    int32_t addr_bits = 0;     // address bits received by register reads (saved only)
    int32_t address = 0;       // address shift register
    uint16_t data_shift = 0;   // data shift register, in and out
    int32_t out_pos = 0;       // the data-out pin shows bit out_pos - 1 of data_shift
    uint8_t eeprom[RTC_EEPROM_SIZE] = {};  // 256 words, low byte first
    uint8_t sec_bcd = 0;
    uint8_t min_bcd = 0;
    uint8_t hour_bcd = 0;      // 0x00-0x23
    uint8_t day_bcd = 0;       // day of the month
    uint8_t weekday_bits = 0;  // one set bit: bit 0 the first day of the week
    uint8_t month_bcd = 0;     // 0x01-0x12
    uint8_t year_bcd = 0;      // 0x00-0x99
    sched_timer* tick_timer = nullptr;  // fires once per emulated second
};

// Setup. The board allocates the tick timer (its callback calls
// rtc9701_tick) and starts it with count 0x8000: one tick per second.
void rtc9701_start_timer(rtc9701_clock* clk, sched_timer* timer, uint32_t count);
void rtc9701_start(rtc9701_clock* clk);

// EEPROM image, in the byte order of the NVRAM file. Anything but exactly
// 512 bytes loads as all 0xFF.
void rtc9701_eeprom_load(rtc9701_clock* clk, const uint8_t* bytes, size_t size);
void rtc9701_eeprom_save(const rtc9701_clock* clk, std::vector<uint8_t>* out);
void rtc9701_eeprom_fill(rtc9701_clock* clk);

// Calendar: month 1-12, weekday 1-7 (1 the first day of the week).
void rtc9701_set_time(rtc9701_clock* clk, int year, int month, int day, int weekday, int hour,
                      int minute, int second);
void rtc9701_tick(rtc9701_clock* clk);
// Register by protocol index: 0 seconds, 1 minutes, 2 hours, 3 weekday,
// 4 day, 5 month, 6 year; 7 reads 0x20; higher indices read 0.
uint8_t rtc9701_read_time_register(const rtc9701_clock* clk, uint32_t index);

// Serial pins. The board calls each only when that pin's level changes.
void rtc9701_set_data_in(rtc9701_clock* clk, int level);
void rtc9701_clock_edge(rtc9701_clock* clk, int level);
void rtc9701_set_reset(rtc9701_clock* clk, int level);
int rtc9701_data_out(const rtc9701_clock* clk);

// State: 40 bytes of serial registers, the 512 EEPROM bytes, the 7 time
// registers. A short block reads as zeros and marks the reader failed.
void rtc9701_save_state(const rtc9701_clock* clk, state_buffer* buf);
void rtc9701_load_state(rtc9701_clock* clk, state_reader* rd);
// Reads an image as the load does, marking the reader failed where it
// would, without changing the clock.
void rtc9701_check_state(const rtc9701_clock* clk, state_reader* rd);
