# Chip profile of a made-up part, for examples/board.cfg: a generic
# two-core part in a 46-pin package. It names no real chip.
#
# Syntax: each line starts with its key, then its values, separated by
# spaces; '#' starts a comment. GPIO numbers and instance numbers are
# decimal, alone or as ranges such as 0-37. See docs/chip-profile.md.

# Core 0 and core 1.
cores 2

# GPIO 38 and 39 are not brought out of the package.
gpios 0-37 40-47

# Pins that can only be read: the zero-crossing comparators and two spare
# inputs.
input_only 33-34 46-47

# Pins the part needs for itself: boot strapping, the in-package flash
# and the USB transceiver.
reserved 0-1 strap
reserved 4-9 flash
reserved 28-29 usb

# The instances of each peripheral.
uart 0-3
pwm 0-5
adc 0-7
ledc 0-7
spi 0-1
i2c 0-1
spinlock 0-15
dma 0-7
gptimer 0-3
mailbox 0-3
wdg 0-1
zc 0-2
pa 0-1
