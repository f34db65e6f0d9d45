"""The gateway's frames as the end-to-end tests write and read them."""


def frame(code, port, payload):
    """The gateway frame text for a request: '%', bytes in hex, '&', checksum."""
    body = [code, port, len(payload)] + list(payload)
    checksum = -sum(body) & 0xFF
    return "%" + "".join(f"{b:02X}" for b in body) + f"&{checksum:02X}"


def word(value):
    """A 16-bit value as it travels: low byte, then high byte."""
    return [value & 0xFF, (value >> 8) & 0xFF]


PING, READ_BYTE, WRITE_BYTE, READ_WORD, WRITE_WORD, SYNC_WRITE_WORD = 1, 3, 4, 5, 6, 8


def ping(servo):
    return frame(PING, 1, [servo])


def read_byte(servo, address):
    return frame(READ_BYTE, 1, [servo, address])


def read_word(servo, address):
    return frame(READ_WORD, 1, [servo, address])


def write_byte(servo, address, value):
    return frame(WRITE_BYTE, 1, [servo, address, value])


def write_word(servo, address, value):
    return frame(WRITE_WORD, 1, [servo, address] + word(value))


def reply_value(text):
    """The value a read reply carries (-1 for a device timeout), from its frame text."""
    data = bytes.fromhex(text[7:-3])
    if not data or data[0] & 0x80:
        return -1
    return data[1] + 256 * data[2] if len(data) >= 3 else data[1]
