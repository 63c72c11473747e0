// RTC9701 clock and serial EEPROM.
//
// Serial protocol: while the reset line is low, every rising clock edge
// shifts the data-in pin into the register of the current phase, most
// significant bit first. Four command bits choose a register read or write
// (4 address bits, 8 data bits), an EEPROM read or write (12 address bits,
// 16 data bits) or 12 idle clocks. Reads repeat without a new command: the
// next address follows the data at once. The data-out pin shows bit
// out_pos - 1 of the data shift register, so output starts with the most
// significant bit right after the last address bit. Raising the reset line
// drops whatever phase was in progress.
//
// Counters and shift registers are stepped in unsigned arithmetic: a state
// image can hold any value, and wrapping is harmless where overflow is not.
#include "devices/rtc9701.h"

#include <cstring>

#include "core/scheduler.h"
#include "core/state.h"

const uint8_t RTC_DAYS_PER_MONTH[12] = {0x31, 0x28, 0x31, 0x30, 0x31, 0x30,
                                        0x31, 0x31, 0x30, 0x31, 0x30, 0x31};

namespace {

int32_t shift_in(int32_t reg, int32_t bit) {
    return static_cast<int32_t>((static_cast<uint32_t>(reg) << 1) | static_cast<uint32_t>(bit & 1));
}

int32_t step(int32_t value, int32_t delta) {
    return static_cast<int32_t>(static_cast<uint32_t>(value) + static_cast<uint32_t>(delta));
}

// A low digit of 0xA or more carries into the high digit.
uint8_t bcd_carry(unsigned value) {
    value &= 0xFF;
    if ((value & 0x0F) >= 0x0A)
        value = (value & 0xF0) + 0x10;
    return static_cast<uint8_t>(value);
}

uint8_t to_bcd(int value) {
    unsigned tens = static_cast<unsigned>(value / 10);
    unsigned ones = static_cast<unsigned>(value % 10);
    return static_cast<uint8_t>(((tens << 4) | ones) & 0xFF);
}

void write_time_register(rtc9701_clock* clk, uint32_t index, uint8_t value) {
    switch (index) {
    case 0: clk->sec_bcd = value; break;
    case 1: clk->min_bcd = value; break;
    case 2: clk->hour_bcd = value; break;
    case 3: clk->weekday_bits = value; break;
    case 4: clk->day_bcd = value; break;
    case 5: clk->month_bcd = value; break;
    case 6: clk->year_bcd = value; break;
    default: break;  // 7 and above have no storage
    }
}

uint16_t eeprom_word(const rtc9701_clock* clk, uint32_t word) {
    uint32_t at = (word & 0xFF) * 2;
    return static_cast<uint16_t>(clk->eeprom[at] | (clk->eeprom[at + 1] << 8));
}

// Sets every serial register to 0, as the reset line does.
void clear_serial(rtc9701_clock* clk) {
    clk->cmd_state = RTC_CMD;
    clk->out_pos = 0;
    clk->bit_count = 0;
    clk->command = 0;
    clk->addr_bits = 0;
    clk->address = 0;
    clk->data_shift = 0;
}

// Called after the 4th command bit.
void decode_command(rtc9701_clock* clk) {
    uint8_t next;
    switch (clk->command) {
    case 0: next = RTC_REG_WRITE; break;
    case 2: next = RTC_EEPROM_WRITE; break;
    case 8: next = RTC_REG_READ; break;
    case 10: next = RTC_EEPROM_READ; break;
    case 6:
        clk->cmd_state = RTC_IDLE_CLOCKS;
        clk->command = 0;
        return;
    default:
        clk->command = 0;  // unknown: dropped
        return;
    }
    clk->cmd_state = next;
    clk->addr_bits = 0;
    clk->address = 0;
    clk->out_pos = 0;
    clk->data_shift = 0;
    clk->command = 0;
}

}  // namespace

// ---- setup ----

void rtc9701_start_timer(rtc9701_clock* clk, sched_timer* timer, uint32_t count) {
    clk->tick_timer = timer;
    emu_time period = emu_time_from_hz(static_cast<double>(count) / 32768.0);
    sched_timer_adjust(timer, period, 0, period);
    clk->cmd_state = RTC_CMD;
    clk->bit_count = 0;
    clk->command = 0;
}

void rtc9701_start(rtc9701_clock*) {}

// ---- EEPROM image ----

void rtc9701_eeprom_load(rtc9701_clock* clk, const uint8_t* bytes, size_t size) {
    if (bytes && size == RTC_EEPROM_SIZE)
        std::memcpy(clk->eeprom, bytes, RTC_EEPROM_SIZE);
    else
        rtc9701_eeprom_fill(clk);
}

void rtc9701_eeprom_save(const rtc9701_clock* clk, std::vector<uint8_t>* out) {
    out->assign(clk->eeprom, clk->eeprom + RTC_EEPROM_SIZE);
}

void rtc9701_eeprom_fill(rtc9701_clock* clk) { std::memset(clk->eeprom, 0xFF, RTC_EEPROM_SIZE); }

// ---- calendar ----

void rtc9701_set_time(rtc9701_clock* clk, int year, int month, int day, int weekday, int hour,
                      int minute, int second) {
    clk->sec_bcd = to_bcd(second);
    clk->min_bcd = to_bcd(minute);
    clk->hour_bcd = to_bcd(hour);
    clk->day_bcd = to_bcd(day);
    clk->month_bcd = to_bcd(month);
    clk->year_bcd = to_bcd(((year % 100) + 100) % 100);
    clk->weekday_bits = weekday >= 1 && weekday <= 8 ? static_cast<uint8_t>(1u << (weekday - 1)) : 0;
}

void rtc9701_tick(rtc9701_clock* clk) {
    clk->sec_bcd = bcd_carry(clk->sec_bcd + 1u);
    if (clk->sec_bcd == 0x60) {
        clk->sec_bcd = 0;
        clk->min_bcd++;
    }
    clk->min_bcd = bcd_carry(clk->min_bcd);
    if (clk->min_bcd >= 0x60) {
        clk->min_bcd = 0;
        clk->hour_bcd++;
    }
    clk->hour_bcd = bcd_carry(clk->hour_bcd);
    if (clk->hour_bcd > 0x23) {
        clk->day_bcd++;
        clk->weekday_bits = static_cast<uint8_t>(clk->weekday_bits << 1);
        clk->hour_bcd = 0;
    }
    if (clk->weekday_bits & 0x80)
        clk->weekday_bits = 1;
    clk->day_bcd = bcd_carry(clk->day_bcd);

    // Leap years are those whose BCD year byte has its low two bits clear.
    if (clk->month_bcd == 0x02 && (clk->year_bcd & 3) == 0) {
        if (clk->day_bcd >= 0x28 + 2) {
            clk->month_bcd = 0x03;
            clk->day_bcd = 0x01;
        }
    } else {
        // A month outside 1-12 (written by the game or loaded from a state)
        // runs for 31 days; the carry below brings it back into range.
        unsigned n = (clk->month_bcd & 0x0Fu) + ((clk->month_bcd & 0x10) ? 10u : 0u);
        uint8_t length = n >= 1 && n <= 12 ? RTC_DAYS_PER_MONTH[n - 1] : 0x31;
        if (clk->day_bcd > length) {
            clk->month_bcd++;
            clk->day_bcd = 0x01;
            if ((clk->month_bcd & 0x0F) >= 0x0A)
                clk->month_bcd = 0x10;
            if (clk->month_bcd > 0x12) {
                clk->month_bcd = 0x01;
                clk->year_bcd++;
            }
        }
    }
    clk->year_bcd = bcd_carry(clk->year_bcd);
    if (clk->year_bcd == 0xA0)
        clk->year_bcd = 0x00;
}

uint8_t rtc9701_read_time_register(const rtc9701_clock* clk, uint32_t index) {
    switch (index) {
    case 0: return clk->sec_bcd;
    case 1: return clk->min_bcd;
    case 2: return clk->hour_bcd;
    case 3: return clk->weekday_bits;
    case 4: return clk->day_bcd;
    case 5: return clk->month_bcd;
    case 6: return clk->year_bcd;
    case 7: return 0x20;
    default: return 0;
    }
}

// ---- serial pins ----

void rtc9701_set_data_in(rtc9701_clock* clk, int level) { clk->data_in = level; }

void rtc9701_set_reset(rtc9701_clock* clk, int level) {
    clk->reset_line = level;
    if (level)
        clear_serial(clk);
}

void rtc9701_clock_edge(rtc9701_clock* clk, int level) {
    if (level != 1 || clk->reset_line != 0)
        return;
    int32_t c = clk->bit_count;
    clk->bit_count = step(clk->bit_count, 1);
    switch (clk->cmd_state) {
    case RTC_CMD:
        clk->command = shift_in(clk->command, clk->data_in);
        if (clk->bit_count >= 4) {
            clk->bit_count = 0;
            decode_command(clk);
        }
        break;
    case RTC_REG_READ:
        if (c <= 3) {
            clk->address = shift_in(clk->address, clk->data_in);
            clk->addr_bits = step(clk->addr_bits, 1);
            if (c == 3) {
                clk->data_shift = rtc9701_read_time_register(clk, static_cast<uint32_t>(clk->address) & 0xFF);
                clk->out_pos = 8;
            }
        } else {
            clk->out_pos = step(clk->out_pos, -1);
            if (clk->bit_count >= 12)
                clk->bit_count = 0;
        }
        break;
    case RTC_REG_WRITE:
        if (c <= 3) {
            clk->address = shift_in(clk->address, clk->data_in);
        } else {
            clk->data_shift = static_cast<uint16_t>(shift_in(clk->data_shift, clk->data_in));
            clk->out_pos = step(clk->out_pos, 1);
            if (clk->bit_count >= 12) {
                clk->bit_count = 0;
                write_time_register(clk, static_cast<uint32_t>(clk->address) & 0xFF,
                                    static_cast<uint8_t>(clk->data_shift));
                clk->cmd_state = RTC_CMD;
            }
        }
        break;
    case RTC_EEPROM_READ:
        if (c <= 11) {
            // The word is chosen by the address before its last bit: bits 1
            // to 8 of the 12-bit address.
            uint32_t before = static_cast<uint32_t>(clk->address);
            clk->address = shift_in(clk->address, clk->data_in);
            if (c == 11) {
                clk->data_shift = eeprom_word(clk, before & 0xFF);
                clk->out_pos = 16;
            }
        } else {
            clk->out_pos = step(clk->out_pos, -1);
            if (clk->bit_count >= 28)
                clk->bit_count = 0;
        }
        break;
    case RTC_EEPROM_WRITE:
        if (c <= 11) {
            clk->address = shift_in(clk->address, clk->data_in);
        } else {
            clk->data_shift = static_cast<uint16_t>(shift_in(clk->data_shift, clk->data_in));
            clk->out_pos = step(clk->out_pos, 1);
            if (clk->bit_count >= 28) {
                clk->bit_count = 0;
                uint32_t at = static_cast<uint32_t>(clk->address) & 0x1FE;
                clk->eeprom[at] = static_cast<uint8_t>(clk->data_shift & 0xFF);
                clk->eeprom[at + 1] = static_cast<uint8_t>(clk->data_shift >> 8);
                clk->cmd_state = RTC_CMD;
            }
        }
        break;
    case RTC_IDLE_CLOCKS:
        if (clk->bit_count >= 12) {
            clk->bit_count = 0;
            clk->cmd_state = RTC_CMD;
        }
        break;
    default:
        break;  // no such phase: only the reset line leaves it
    }
}

int rtc9701_data_out(const rtc9701_clock* clk) {
    if (clk->cmd_state != RTC_REG_READ && clk->cmd_state != RTC_EEPROM_READ)
        return 0;
    // Bit (out_pos - 1) mod 32, a true modulo: out_pos 0 selects bit 31,
    // which a 16-bit register doesn't have, so the pin reads 0.
    int64_t bit = (static_cast<int64_t>(clk->out_pos) - 1) % 32;
    if (bit < 0)
        bit += 32;
    return static_cast<int>((static_cast<uint32_t>(clk->data_shift) >> bit) & 1);
}

// ---- state ----

void rtc9701_save_state(const rtc9701_clock* clk, state_buffer* buf) {
    int32_t words[10] = {clk->data_in,   clk->reset_line, clk->reserved,  clk->cmd_state,  clk->bit_count,
                         clk->command,   clk->addr_bits,  clk->address,   clk->data_shift, clk->out_pos};
    state_buffer_append(buf, words, sizeof words);
    state_buffer_append(buf, clk->eeprom, RTC_EEPROM_SIZE);
    uint8_t time[7] = {clk->sec_bcd,      clk->min_bcd,   clk->hour_bcd, clk->day_bcd,
                       clk->weekday_bits, clk->month_bcd, clk->year_bcd};
    state_buffer_append(buf, time, sizeof time);
}

void rtc9701_load_state(rtc9701_clock* clk, state_reader* rd) {
    int32_t words[10];
    state_reader_read(rd, words, sizeof words);
    clk->data_in = words[0];
    clk->reset_line = words[1];
    clk->reserved = words[2];
    clk->cmd_state = static_cast<uint8_t>(words[3] & 0xFF);
    clk->bit_count = words[4];
    clk->command = words[5];
    clk->addr_bits = words[6];
    clk->address = words[7];
    clk->data_shift = static_cast<uint16_t>(words[8] & 0xFFFF);
    clk->out_pos = words[9];
    state_reader_read(rd, clk->eeprom, RTC_EEPROM_SIZE);
    uint8_t time[7];
    state_reader_read(rd, time, sizeof time);
    clk->sec_bcd = time[0];
    clk->min_bcd = time[1];
    clk->hour_bcd = time[2];
    clk->day_bcd = time[3];
    clk->weekday_bits = time[4];
    clk->month_bcd = time[5];
    clk->year_bcd = time[6];
}

void rtc9701_check_state(const rtc9701_clock* clk, state_reader* rd) {
    rtc9701_clock copy = *clk;
    rtc9701_load_state(&copy, rd);
}
