meta:
  id: oem_image
  title: oem bin file written by oem_tool --output=
  file-extension: bin
  ks-version: 0.11
  endian: le
  bit-endian: le
doc: |
  The OEM configuration image of a board: a 1031-byte configuration block
  that holds the board's identity and its first resource table (table 0),
  then a chain of further resource tables, one per hardware version, each
  stored whole or as the byte ranges in which it differs from an earlier
  table. docs/image-format.md describes every field.

  What this description does not check, and a reader must:

  - the check byte (block byte 0): the top byte of the CRC-32 of block
    bytes 1 to 1030;
  - every table's `crc`: the CRC-32 of bytes 4 to 641 of the complete
    table; for a differential table, of the table rebuilt on its base;
  - the base rule: the base of a differential table is the first table of
    the chain, table 0 included, whose `hw_version` equals its
    `diff_hw_ver`; it always comes earlier, and an image without it is
    broken. Rebuilding takes the table's own header, bytes 16 to 641 of
    its rebuilt base, then each record's data at its `offset`, in order.
    A record may rewrite header bytes of the complete table.

  The CRC-32 is the standard one of zlib: reflected polynomial
  0xEDB88320, initial value 0xFFFFFFFF, result inverted.

  Every image oem_tool writes parses here. Besides reads past the end of
  the file, the description refuses a diff record that runs past its
  table's records or past the 642-byte table, a differential `length`
  above 642, a chain of more than 128 tables, and a table that ends past
  file offset 4032 (a device reads the 3001 bytes after the block). The
  tool's inspector refuses all of these as well, but for two cases that
  its own rules let through: it reads a file that ends early as if zeros
  followed, and its walk of the chain reads up to file offset 4096,
  refusing a table past 4032 only when a device's rebuild reaches it.

  The chain follows each table's `have_next` as stored, as a device does,
  even where a diff record rewrites it in the rebuilt table (the tool
  writes no such record). Bytes after the last table go to `trailing`.
doc-ref: docs/image-format.md
seq:
  - id: block
    type: config_block
  - id: chain
    type: chained_table(_index + 1)
    if: block.table0.header.have_next
    repeat: until
    repeat-until: not _.header.have_next
    doc: |
      Tables 1, 2, ... in file order: the first starts at offset 1031,
      each next one where the one before ends; the table whose `have_next`
      is false is the last.
  - id: trailing
    size-eos: true
    doc: |
      Bytes after the last table of the chain (after the block when
      table 0 is the last). oem_tool never writes any; a device and the
      tool's inspector ignore them, and `oem_tool --check` warns about
      them (trailing-bytes). The field makes every byte of a file belong
      to one field.
types:
  config_block:
    doc: The configuration block, bytes 0 to 1030 of the file.
    seq:
      # base_cfg
      - id: oem_crc
        type: u1
        doc: |
          The check byte: bits 24-31 of the CRC-32 of block bytes 1 to
          1030 (table 0 included, the chain after the block not).
      - id: oem_valid
        type: u1
      - id: module_mac
        size: 6
      - id: module_type
        type: u4
        doc: Key `mid` of the board configuration.
      - id: iotapp_mode
        type: u1
      - id: host_port
        type: u1
      - id: dev_id
        size: 11
      - id: user_type
        type: u1
      - id: base_dummy
        size: 18
      # misc_cfg
      - id: vendor_id
        type: u2
        doc: |
          Key `vid`: its first character times 256 plus its second, so
          byte 44 holds the second character and byte 45 the first.
      - id: chip_mmid
        size: 24
      - id: chip_code
        type: u2
      - id: sec_type
        type: u1
      - id: passcode
        type: u2
      - id: hw_ver_info
        type: hw_ver_info
      - id: cert_baund
        type: u4
      - id: chip_type
        type: u1
      - id: misc_dummy
        size: 106
      # one uint32 of bit-fields
      - id: board_id
        type: b10
        doc: Key `bid`.
      - id: board_cfg_ver
        type: b6
        doc: Key `fver`, the resource version.
      - id: board_cfg_resv
        type: b16
      - id: table0
        type: resource_table
        doc: Resource table 0, always stored whole, at file offset 202.
      - id: ip_info
        type: ip_info
      - id: cus_cfg
        type: cus_cfg
      - id: pad_cfg
        size: 110
  hw_ver_info:
    seq:
      - id: module_version
        size: 2
      - id: module_version_day
        type: u1
      - id: module_version_month
        type: u1
      - id: module_version_year
        type: u1
      - id: chip_ver
        size: 4
      - id: chip_day
        type: u1
      - id: chip_month
        type: u1
      - id: chip_year
        type: u1
  ip_info:
    seq:
      - id: ip_enable
        type: u1
      - id: ip_ver
        type: u1
      - id: ip4_method
        type: u1
      - id: ipv4
        size: 4
      - id: ipv4_mask
        size: 4
      - id: ipv4_port
        type: u2
  cus_cfg:
    seq:
      - id: start_charge_thr_volt
        type: s2
      - id: stop_charge_thr_volt
        type: s2
      - id: padding
        size: 60
  resource_header:
    doc: The 16-byte header of every resource table.
    seq:
      - id: crc
        type: u4
        doc: |
          CRC-32 of bytes 4 to 641 of the complete table (for a
          differential table, of the rebuilt one).
      - id: hw_version
        type: u4
      - id: diff_hw_ver
        type: u4
        doc: |
          Differential table: the `hw_version` of its base, the first
          table of the chain with that version. Meaningless in a table
          stored whole.
      - id: length
        type: u2
        doc: |
          Bytes after the header in the file: 626 in a table stored whole,
          the size of the diff records in a differential one. Here, as in
          the tool's walk of the chain, a table stored whole takes 626
          bytes whatever it says; a device steps by `length`, which the
          tool always writes as 626 there.
      - id: mode
        type: b2
        doc: 0 stored whole; 1, 2 or 3 differential.
      - id: have_next
        type: b1
        doc: Another table follows this one in the file.
      - id: resv
        type: b13
        doc: Never written; all ones in the tool's images.
  resource_table:
    doc: A complete resource table, 642 bytes.
    seq:
      - id: header
        type: resource_header
      - id: body
        type: resource_body
  resource_body:
    doc: Bytes 16 to 641 of a complete resource table.
    seq:
      - id: pins
        type: pin_slot
        repeat: expr
        repeat-expr: 62
        doc: |
          The used slots come first; the first slot with `gpio` 0xFF ends
          them.
      - id: uart
        type: peripheral_entry
        repeat: expr
        repeat-expr: 8
      - id: pwm
        type: peripheral_entry
        repeat: expr
        repeat-expr: 12
      - id: adc
        type: peripheral_entry
        repeat: expr
        repeat-expr: 20
      - id: ledc
        type: peripheral_entry
        repeat: expr
        repeat-expr: 8
      - id: spi
        type: peripheral_entry
        repeat: expr
        repeat-expr: 4
      - id: i2c
        type: peripheral_entry
        repeat: expr
        repeat-expr: 4
      - id: spinlock
        type: peripheral_entry
        repeat: expr
        repeat-expr: 16
      - id: dma
        type: peripheral_entry
        repeat: expr
        repeat-expr: 25
      - id: gptimer
        type: peripheral_entry
        repeat: expr
        repeat-expr: 12
      - id: mailbox
        type: peripheral_entry
        repeat: expr
        repeat-expr: 6
      - id: wdg
        type: peripheral_entry
        repeat: expr
        repeat-expr: 3
      - id: padding
        size: 18
        doc: Always 0xFF in the tool's images.
  pin_slot:
    seq:
      - id: gpio
        type: u1
        doc: GPIO number; 0xFF marks a free slot.
      - id: core
        type: u1
      - id: func
        type: u1
        doc: Function selector; 0 for a pin routed through the GPIO matrix.
      - id: inid
        type: u1
        doc: GPIO matrix input number; 0xFF for none.
      - id: outid
        type: u1
        doc: GPIO matrix output number; 0xFF for none.
      - id: purpose
        type: u1
  peripheral_entry:
    seq:
      - id: core
        type: u1
        doc: The core that owns the instance; 0xFF for none.
      - id: purpose
        type: u1
  chained_table:
    doc: A resource table after the block, stored whole or as differences.
    params:
      - id: index
        type: u1
        doc: Its place in the chain; table 0 is the block's.
    seq:
      - id: header
        type: resource_header
        valid:
          expr: index < 128
      - id: body
        size: 'header.mode == 0 ? 626 : header.length'
        type:
          switch-on: header.mode
          cases:
            0: resource_body
            _: diff_records
        valid:
          expr: '(header.mode == 0 or header.length <= 642) and _io.pos <= 4032'
        doc: |
          626 bytes for a table stored whole, `length` bytes of diff
          records for a differential one, at most 642. No table may end
          past file offset 4032.
  diff_records:
    doc: |
      The diff records of a differential table, one after the other with
      nothing between them; the header's `length` is their total size.
    seq:
      - id: records
        type: diff_record
        repeat: eos
  diff_record:
    seq:
      - id: offset
        type: u2
        doc: Where the data go in the complete 642-byte table.
      - id: length
        type: u2
        valid:
          expr: offset + _ <= 642
      - id: data
        size: length
        doc: The complete table's bytes from `offset` on.
