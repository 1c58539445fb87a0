"""A sale is never paid when it cannot be recorded: the order door makes sure the sales log can
take the sale before it runs the payment door, under a file-size limit (as a nearly full disk
gives it), and tells the caller and the log when it cannot."""
import resource

from conftest import BIN, read_log
from mend_support import (CHECK_FIRST_QUESTION, ORDER_AFTER_PAYMENT, ORDER_FIRST_QUESTION,
                          Session, order_answers_until_paid, sales_blocks)

LIMIT = 1024 * 1024  # bytes a file of the door may reach
# One whole earlier sale block of about 1 KB, as a busy node's sales log holds them.
EARLIER_SALE = ("==[ Sales Receipt ]" + "=" * 60 + "\r\n" + "an earlier sale\r\n" * 50 +
                "=" * 79 + "\r\n\r\n").encode("cp437")


def file_size_limit():
    resource.setrlimit(resource.RLIMIT_FSIZE, (LIMIT, LIMIT))


def order_up_to_payment():
    answers = order_answers_until_paid("900008")
    return answers[:answers.index(("1", CHECK_FIRST_QUESTION))]


def test_a_sales_log_that_cannot_grow_stops_the_checkout_before_the_payment(installation):
    sales_log = installation / "SALESLOG.1"
    sales_log.write_bytes(EARLIER_SALE * ((LIMIT - 8 * 1024) // len(EARLIER_SALE)))
    before = sales_log.read_bytes()
    caller = Session(installation, BIN, "mrk", 1, preexec_fn=file_size_limit)
    try:
        caller.run(ORDER_FIRST_QUESTION, order_up_to_payment())
        caller.send("1\r")
        caller.wait_for("The sale could not be recorded, so no payment was taken.")
        caller.wait_for("*** Transactions UNSUCCESSFUL ***")
        caller.run(None, [("", "Enter Command:"), ("Q", "Returning to BBS")])
        assert caller.finish() == 0
    finally:
        caller.close()
    assert sales_log.read_bytes() == before
    assert not list(installation.glob("*.DBF"))
    assert not (installation / "RECEIPT.1").exists()
    log = read_log(installation)
    assert "Cannot record a sale in SALESLOG.1: disk full (DOS error 39). " \
        "The payment door was not run." in log
    assert "RUNNING PYX" not in log


def test_a_sales_log_with_room_takes_the_sale_under_the_same_limit(installation):
    sales_log = installation / "SALESLOG.1"
    sales_log.write_bytes(EARLIER_SALE * 10)
    caller = Session(installation, BIN, "mrk", 1, preexec_fn=file_size_limit)
    try:
        caller.run(ORDER_FIRST_QUESTION, order_answers_until_paid("900009") + ORDER_AFTER_PAYMENT)
        assert caller.finish() == 0
    finally:
        caller.close()
    blocks = sales_blocks(sales_log)
    assert len(blocks) == 11 and "Jane Q Public (BBS: " in blocks[-1]
