select
    id as payment_id,
    order_id,
    payment_method,
    {{ cents_to_dollars('amount') }} as amount
from {{ ref('raw_payments') }}
{% if not var('include_gift_cards') %}
where payment_method != 'gift_card'
{% endif %}
